#pragma once
// Qt backend of the window messages: a window handle stands for a QObject (normally a widget),
// and every message posted to it arrives on the object's thread as a MessageEvent. The event
// owns the message and its payload; Qt deletes the event after delivery, when queued events of
// one kind are removed, and when the object is destroyed with events still queued, so the payload
// is freed exactly once in each case.
//
// A receiver handles them in its event():
//     if (auto* m = kxp::MessageEvent::From(e)) { m->SetResult(OnMessage(m->message())); return
//     true; }
#include <QEvent>
#include <QObject>
#include <memory>

#include "platform/messages/WindowMessage.h"

namespace kxp {

class MessageEvent final : public QEvent {
public:
    struct Reply;  // the waiting sender of a message sent across threads

    explicit MessageEvent(Message msg, std::shared_ptr<Reply> reply = nullptr);
    ~MessageEvent() override;  // answers a waiting sender (0 when nobody set a result)

    // Each private message id has its own event type, so that queued messages of one kind can be
    // removed with Qt's own removePostedEvents.
    static QEvent::Type TypeFor(uint32_t id);
    static MessageEvent* From(QEvent* e);

    Message& message() { return m_msg; }
    void SetResult(LRESULT r) { m_result = r; }
    LRESULT result() const { return m_result; }

private:
    Message m_msg;
    LRESULT m_result = 0;
    std::shared_ptr<Reply> m_reply;
};

// The handle of obj, made on first use; it stops taking messages when obj is destroyed.
// Called on obj's thread.
WindowHandle AttachWindow(QObject* obj);
// The handle already made for obj, or the null handle.
WindowHandle HandleOf(const QObject* obj);
// The object behind a handle, or nullptr. User-interface thread only.
QObject* ObjectOf(WindowHandle h);

// Drops the queued messages of one kind for h, then hands every other event already queued for
// this thread to its receiver: what the main window does after a click in the file list, so that
// an index change posted for the recording that played before never moves the selection.
void DispatchQueuedExcept(WindowHandle h, uint32_t dropId);

}  // namespace kxp
