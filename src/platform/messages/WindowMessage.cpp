#include "platform/messages/WindowMessage.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace kxp {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<MessageTarget>> targets;
    uint64_t next = 1;
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

// The target behind h, kept alive by the returned pointer while the caller uses it.
std::shared_ptr<MessageTarget> Find(WindowHandle h) {
    if (!h) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.targets.find(h.value);
    return it == r.targets.end() ? nullptr : it->second;
}

}  // namespace

WindowHandle RegisterWindow(std::shared_ptr<MessageTarget> target) {
    if (!target) return {};
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    WindowHandle h{r.next++};
    r.targets.emplace(h.value, std::move(target));
    return h;
}

void UnregisterWindow(WindowHandle h) {
    std::shared_ptr<MessageTarget> target;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.targets.find(h.value);
        if (it == r.targets.end()) return;
        target = std::move(it->second);
        r.targets.erase(it);
    }
    target->Close();
}

bool IsWindow(WindowHandle h) {
    return Find(h) != nullptr;
}

bool IsPrivateMessage(uint32_t id) {
    return id >= kFirstPrivateMessage && id <= kLastPrivateMessage;
}

bool IsMessageId(uint32_t id) {
    return id >= 1 && id <= kLastPrivateMessage;
}

namespace {

// A refused message is freed here, with its payload, when msg goes out of scope.
bool PostOne(WindowHandle h, Message msg) {
    if (!IsMessageId(msg.id)) return false;
    auto target = Find(h);
    return target && target->Post(std::move(msg));
}

LRESULT SendOne(WindowHandle h, Message msg, const std::atomic<bool>* stop) {
    if (!IsMessageId(msg.id)) return 0;
    auto target = Find(h);
    return target ? target->Send(std::move(msg), stop) : 0;
}

}  // namespace

bool PostMessage(WindowHandle h, uint32_t id, WPARAM wParam, LPARAM lParam) {
    return PostOne(h, Message(id, wParam, lParam));
}

bool PostMessage(WindowHandle h, uint32_t id, WPARAM wParam,
                 std::unique_ptr<MessagePayload> payload) {
    return PostOne(h, Message(id, wParam, std::move(payload)));
}

LRESULT SendMessage(WindowHandle h, uint32_t id, WPARAM wParam, LPARAM lParam,
                    const std::atomic<bool>* stop) {
    return SendOne(h, Message(id, wParam, lParam), stop);
}

LRESULT SendMessage(WindowHandle h, uint32_t id, WPARAM wParam,
                    std::unique_ptr<MessagePayload> payload, const std::atomic<bool>* stop) {
    return SendOne(h, Message(id, wParam, std::move(payload)), stop);
}

void DropQueuedMessages(WindowHandle h, uint32_t id) {
    if (auto target = Find(h)) target->DropQueued(id);
}

class MessageQueueWindow::Queue final : public MessageTarget {
public:
    bool Post(Message msg) override {
        std::lock_guard<std::mutex> g(lock);
        if (closed) return false;
        queue.push_back(std::move(msg));
        changed.notify_all();
        return true;
    }

    LRESULT Send(Message msg, const std::atomic<bool>*) override {
        std::function<LRESULT(Message&)> handler;
        {
            std::lock_guard<std::mutex> g(lock);
            if (closed) return 0;
            handler = sendHandler;
        }
        LRESULT result = handler ? handler(msg) : 0;
        std::lock_guard<std::mutex> g(lock);
        sent.push_back(std::move(msg));
        return result;
    }

    void DropQueued(uint32_t id) override {
        std::deque<Message> dropped;  // freed outside the lock
        std::lock_guard<std::mutex> g(lock);
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->id == id) {
                dropped.push_back(std::move(*it));
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Close() override {
        std::deque<Message> rest;
        std::lock_guard<std::mutex> g(lock);
        closed = true;
        rest.swap(queue);
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Message> queue;
    std::vector<Message> sent;
    std::function<LRESULT(Message&)> sendHandler;
    bool closed = false;
};

MessageQueueWindow::MessageQueueWindow() : m_queue(std::make_shared<Queue>()) {
    m_handle = RegisterWindow(m_queue);
}

MessageQueueWindow::~MessageQueueWindow() {
    Destroy();
}

void MessageQueueWindow::Destroy() {
    UnregisterWindow(m_handle);
}

std::vector<Message> MessageQueueWindow::TakeAll() {
    std::lock_guard<std::mutex> g(m_queue->lock);
    std::vector<Message> out(std::make_move_iterator(m_queue->queue.begin()),
                             std::make_move_iterator(m_queue->queue.end()));
    m_queue->queue.clear();
    return out;
}

size_t MessageQueueWindow::WaitForCount(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> g(m_queue->lock);
    m_queue->changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_queue->closed || m_queue->queue.size() >= count; });
    return m_queue->queue.size();
}

size_t MessageQueueWindow::QueuedCount() const {
    std::lock_guard<std::mutex> g(m_queue->lock);
    return m_queue->queue.size();
}

void MessageQueueWindow::SetSendHandler(std::function<LRESULT(Message&)> handler) {
    std::lock_guard<std::mutex> g(m_queue->lock);
    m_queue->sendHandler = std::move(handler);
}

std::vector<Message> MessageQueueWindow::TakeSent() {
    std::lock_guard<std::mutex> g(m_queue->lock);
    std::vector<Message> out = std::move(m_queue->sent);
    m_queue->sent.clear();
    return out;
}

}  // namespace kxp
