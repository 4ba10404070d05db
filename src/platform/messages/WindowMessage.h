#pragma once
// Window messages of the stand-in layer.
//
// The engine and the storage layer report to the windows only by posting messages to a window
// handle. A handle is an opaque number, never a pointer: a handle whose window is gone simply
// refuses further messages. Whatever a message carries beyond its two numbers travels as an owned
// payload inside the message, so no message ever points into memory that its sender may free or
// reuse; the payload is freed exactly once, by whoever holds the message last (the receiver's
// handler, a drop of queued messages, or the window going away with messages still queued).
//
// Behind a handle sits a MessageTarget: the Qt backend (platform/qt) turns messages into events of
// a widget, the queue backend below gathers them for tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kxp {

using WPARAM = uintptr_t;  // pointer-sized, as on 64-bit Windows
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
// Private message ids run from WM_USER to the end of the application range. The few system
// messages the windows send each other (WM_SYSCOMMAND) lie below it; 0 is no message.
constexpr uint32_t kFirstPrivateMessage = WM_USER;
constexpr uint32_t kLastPrivateMessage = 0xBFFF;

// An opaque window handle. 0 is "no window".
struct WindowHandle {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(WindowHandle a, WindowHandle b) { return a.value == b.value; }
    friend bool operator!=(WindowHandle a, WindowHandle b) { return a.value != b.value; }
};

// Base of every owned payload; the concrete block is PayloadOf<T>.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
    virtual const std::type_info& Type() const = 0;
    virtual void* Data() = 0;
};

template <class T>
class PayloadOf final : public MessagePayload {
public:
    template <class... A>
    explicit PayloadOf(A&&... args) : value(std::forward<A>(args)...) {}
    const std::type_info& Type() const override { return typeid(T); }
    void* Data() override { return &value; }
    T value;
};

template <class T, class... A>
std::unique_ptr<MessagePayload> MakePayload(A&&... args) {
    return std::make_unique<PayloadOf<T>>(std::forward<A>(args)...);
}

// One message. When it carries a payload, lParam is the address of the payload's value, for
// handlers that read the datum as "lParam points at it"; that address is valid only while the
// message (or whoever took the payload) holds it.
struct Message {
    uint32_t id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::unique_ptr<MessagePayload> payload;

    Message() = default;
    Message(uint32_t i, WPARAM w, LPARAM l) : id(i), wParam(w), lParam(l) {}
    Message(uint32_t i, WPARAM w, std::unique_ptr<MessagePayload> p)
        : id(i),
          wParam(w),
          lParam(reinterpret_cast<LPARAM>(p ? p->Data() : nullptr)),
          payload(std::move(p)) {}

    // The payload's value when it is a T, else nullptr.
    template <class T>
    T* Payload() const {
        if (!payload || payload->Type() != typeid(T)) return nullptr;
        return static_cast<T*>(payload->Data());
    }
    // Takes the payload out of the message: the caller owns it from here on.
    std::unique_ptr<MessagePayload> TakePayload() { return std::move(payload); }
};

// What stands behind a window handle. Every call may come from any thread. The layer keeps the
// target alive while a call into it runs, so a window may go away at any time: Close() tells the
// target to refuse from then on and to free what it still holds queued.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message for the window's own thread. False when refused (the message is freed).
    virtual bool Post(Message msg) = 0;
    // Delivers the message and waits for its result; gives up with 0 when *stop becomes true.
    virtual LRESULT Send(Message msg, const std::atomic<bool>* stop) = 0;
    // Frees every queued message with this id, unhandled.
    virtual void DropQueued(uint32_t id) = 0;
    virtual void Close() = 0;
};

WindowHandle RegisterWindow(std::shared_ptr<MessageTarget> target);
// The handle refuses every message from here on; the target is closed. Handles are never reused.
void UnregisterWindow(WindowHandle h);
bool IsWindow(WindowHandle h);

bool IsPrivateMessage(uint32_t id);
// The ids that travel: 1 to kLastPrivateMessage.
bool IsMessageId(uint32_t id);

// Posts to the window behind h; false (and the payload freed) when h names no window or id is
// not a message id (IsMessageId).
bool PostMessage(WindowHandle h, uint32_t id, WPARAM wParam, LPARAM lParam);
bool PostMessage(WindowHandle h, uint32_t id, WPARAM wParam,
                 std::unique_ptr<MessagePayload> payload);
template <class T>
bool PostMessageWith(WindowHandle h, uint32_t id, WPARAM wParam, T value) {
    return PostMessage(h, id, wParam, MakePayload<T>(std::move(value)));
}

// Sends and waits for the handler's result: on the window's own thread the handler runs at once,
// from another thread the call waits until the window's thread has handled it. Returns 0 when h
// names no window, when the window goes away first, or when *stop (if given) becomes true.
// A thread that the window's thread itself waits for must post instead, or pass a stop flag.
LRESULT SendMessage(WindowHandle h, uint32_t id, WPARAM wParam, LPARAM lParam,
                    const std::atomic<bool>* stop = nullptr);
LRESULT SendMessage(WindowHandle h, uint32_t id, WPARAM wParam,
                    std::unique_ptr<MessagePayload> payload,
                    const std::atomic<bool>* stop = nullptr);

// Drops (frees, unhandled) every message with this id still queued for the window.
void DropQueuedMessages(WindowHandle h, uint32_t id);

// The queue backend: a window whose messages are gathered for inspection. A sent message is
// recorded and handled at once on the sender's thread by the send handler (result 0 without one).
class MessageQueueWindow {
public:
    MessageQueueWindow();
    ~MessageQueueWindow();  // unregisters and frees what is still queued
    MessageQueueWindow(const MessageQueueWindow&) = delete;
    MessageQueueWindow& operator=(const MessageQueueWindow&) = delete;

    WindowHandle Handle() const { return m_handle; }
    // Unregisters early, as a window that goes away while senders still post to it.
    void Destroy();

    // Everything posted so far, oldest first; the queue is empty afterwards.
    std::vector<Message> TakeAll();
    // Waits until at least count messages are queued or timeoutMs has passed; returns the count.
    size_t WaitForCount(size_t count, uint32_t timeoutMs);
    size_t QueuedCount() const;

    void SetSendHandler(std::function<LRESULT(Message&)> handler);
    std::vector<Message> TakeSent();

    class Queue;

private:
    std::shared_ptr<Queue> m_queue;
    WindowHandle m_handle;
};

}  // namespace kxp
