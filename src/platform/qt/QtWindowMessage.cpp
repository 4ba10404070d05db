#include "platform/qt/QtWindowMessage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace kxp {

namespace {

constexpr const char* kHandleProperty = "kxpWindowHandle";

// Handle -> object, for ObjectOf; touched on the user-interface thread only.
std::unordered_map<uint64_t, QPointer<QObject>>& Objects() {
    static std::unordered_map<uint64_t, QPointer<QObject>> m;
    return m;
}

}  // namespace

struct MessageEvent::Reply {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    LRESULT result = 0;

    void Answer(LRESULT r) {
        std::lock_guard<std::mutex> g(lock);
        answered = true;
        result = r;
        done.notify_all();
    }
};

MessageEvent::MessageEvent(Message msg, std::shared_ptr<Reply> reply)
    : QEvent(TypeFor(msg.id)), m_msg(std::move(msg)), m_reply(std::move(reply)) {}

MessageEvent::~MessageEvent() {
    if (m_reply) m_reply->Answer(m_result);
}

QEvent::Type MessageEvent::TypeFor(uint32_t id) {
    static_assert(QEvent::User + kLastPrivateMessage <= QEvent::MaxUser);
    return QEvent::Type(QEvent::User + int(id));
}

MessageEvent* MessageEvent::From(QEvent* e) {
    if (!e) return nullptr;
    const int t = int(e->type()) - int(QEvent::User);
    if (t < 1 || !IsMessageId(uint32_t(t))) return nullptr;
    return dynamic_cast<MessageEvent*>(e);
}

namespace {

class QtTarget final : public MessageTarget {
public:
    explicit QtTarget(QObject* obj) : m_obj(obj), m_thread(obj->thread()) {}

    bool Post(Message msg) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_closed) return false;
        // Under the lock: Close runs on the object's thread before the object dies, so the
        // object is alive here; Qt takes ownership of the event.
        QCoreApplication::postEvent(m_obj, new MessageEvent(std::move(msg)));
        return true;
    }

    LRESULT Send(Message msg, const std::atomic<bool>* stop) override {
        if (QThread::currentThread() == m_thread) {
            QObject* obj;
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (m_closed) return 0;
                obj = m_obj;
            }
            // On the object's own thread nothing else can destroy it before the handler runs.
            MessageEvent ev(std::move(msg));
            QCoreApplication::sendEvent(obj, &ev);
            return ev.result();
        }
        auto reply = std::make_shared<MessageEvent::Reply>();
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_closed) return 0;
            QCoreApplication::postEvent(m_obj, new MessageEvent(std::move(msg), reply));
        }
        // The event answers when it is deleted: after its handler, or unhandled when the object
        // goes away first, so this wait always ends unless the object's thread is stuck; the stop
        // flag covers that.
        std::unique_lock<std::mutex> g(reply->lock);
        while (!reply->answered) {
            if (stop && stop->load()) return 0;
            reply->done.wait_for(g, std::chrono::milliseconds(50));
        }
        return reply->result;
    }

    void DropQueued(uint32_t id) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_closed) QCoreApplication::removePostedEvents(m_obj, MessageEvent::TypeFor(id));
    }

    void Close() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_closed = true;
    }

private:
    std::mutex m_lock;
    QObject* m_obj;
    QThread* m_thread;
    bool m_closed = false;
};

}  // namespace

WindowHandle AttachWindow(QObject* obj) {
    if (!obj) return {};
    if (WindowHandle h = HandleOf(obj)) return h;
    WindowHandle h = RegisterWindow(std::make_shared<QtTarget>(obj));
    obj->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(h.value));
    Objects()[h.value] = obj;
    // destroyed() comes before Qt deletes the object's queued events: from here on nothing new
    // is queued, and what is queued is freed with the object.
    QObject::connect(obj, &QObject::destroyed, [h] {
        UnregisterWindow(h);
        Objects().erase(h.value);
    });
    return h;
}

WindowHandle HandleOf(const QObject* obj) {
    if (!obj) return {};
    QVariant v = obj->property(kHandleProperty);
    return WindowHandle{v.isValid() ? v.toULongLong() : 0};
}

void DispatchQueuedExcept(WindowHandle h, uint32_t dropId) {
    DropQueuedMessages(h, dropId);
    QCoreApplication::sendPostedEvents();
}

QObject* ObjectOf(WindowHandle h) {
    auto it = Objects().find(h.value);
    return it == Objects().end() ? nullptr : it->second.data();
}

}  // namespace kxp
