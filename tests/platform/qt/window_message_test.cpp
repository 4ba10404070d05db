#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/PayloadCounter.h"
#include "platform/display/Screen.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"
#include "support/TestApp.h"

using namespace kxp;

namespace {

constexpr uint32_t kPlayNext = WM_USER + 7003;
constexpr uint32_t kData = WM_USER + 7005;

// A widget that keeps every message it receives (payload included) and answers sends with
// lParam + 1.
class Receiver : public QWidget {
public:
    std::vector<Message> got;

protected:
    bool event(QEvent* e) override {
        if (auto* m = MessageEvent::From(e)) {
            m->SetResult(m->message().lParam + 1);
            got.push_back(std::move(m->message()));
            return true;
        }
        return QWidget::event(e);
    }
};

class QtMessages : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        CountedPayload::Reset();
    }
};

}  // namespace

TEST_F(QtMessages, PostedFromSeveralThreadsArriveInOrderPerSender) {
    Receiver w;
    WindowHandle h = AttachWindow(&w);
    ASSERT_TRUE(h);
    EXPECT_EQ(AttachWindow(&w), h);  // one handle per widget
    EXPECT_EQ(ObjectOf(h), &w);
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([h, s] {
            for (int i = 0; i < kEach; ++i)
                PostMessageWith(h, kData, WPARAM(s), CountedPayload(s, i));
        });
    for (auto& t : senders) t.join();
    ASSERT_TRUE(ProcessUntil([&] { return w.got.size() == size_t(kSenders * kEach); }));
    std::map<uint64_t, int64_t> last;
    for (auto& m : w.got) {
        auto* p = m.Payload<CountedPayload>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->sender, m.wParam);
        auto it = last.find(p->sender);
        if (it != last.end()) {
            EXPECT_LT(it->second, int64_t(p->seq));
        }
        last[p->sender] = int64_t(p->seq);
    }
    EXPECT_EQ(CountedPayload::freed.load(), 0);  // the handler kept them all
    w.got.clear();
    EXPECT_EQ(CountedPayload::freed.load(), kSenders * kEach);
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST_F(QtMessages, DroppedKindIsFreedAndTheRestStillArrives) {
    Receiver w;
    WindowHandle h = AttachWindow(&w);
    PostMessageWith(h, kPlayNext, 0, CountedPayload(0, 1));
    PostMessage(h, kData, 0, 10);
    PostMessageWith(h, kPlayNext, 0, CountedPayload(0, 2));
    PostMessage(h, kData, 0, 11);
    DispatchQueuedExcept(h, kPlayNext);
    EXPECT_EQ(CountedPayload::freed.load(), 2);
    ASSERT_EQ(w.got.size(), 2u);  // dispatched at once, before any event loop runs
    EXPECT_EQ(w.got[0].lParam, 10);
    EXPECT_EQ(w.got[1].lParam, 11);
}

TEST_F(QtMessages, WidgetGoneFreesQueuedPayloadsAndRefusesMore) {
    auto* w = new Receiver;
    WindowHandle h = AttachWindow(w);
    PostMessageWith(h, kData, 0, CountedPayload(0, 1));
    PostMessageWith(h, kData, 0, CountedPayload(0, 2));
    delete w;
    EXPECT_EQ(CountedPayload::freed.load(), 2);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(ObjectOf(h), nullptr);
    EXPECT_FALSE(PostMessageWith(h, kData, 0, CountedPayload(0, 3)));
    EXPECT_EQ(CountedPayload::freed.load(), 3);
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST_F(QtMessages, WidgetDestroyedWhileThreadsPost) {
    auto* w = new Receiver;
    WindowHandle h = AttachWindow(w);
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int s = 0; s < 4; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; !stop.load(); ++i) {
                ++made;
                PostMessageWith(h, kData, WPARAM(s), CountedPayload(s, i));
            }
        });
    ASSERT_TRUE(ProcessUntil([&] { return w->got.size() > 200; }));
    delete w;  // with messages still queued and senders still posting
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : senders) t.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(CountedPayload::freed.load(), made.load());
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST_F(QtMessages, SendOnOwnThreadAndAcrossThreads) {
    Receiver w;
    WindowHandle h = AttachWindow(&w);
    EXPECT_EQ(SendMessage(h, kData, 0, 41), 42);
    ASSERT_EQ(w.got.size(), 1u);

    LRESULT fromWorker = -1;
    std::thread worker([&] { fromWorker = SendMessage(h, kData, 0, 99); });
    EXPECT_TRUE(ProcessUntil([&] { return w.got.size() == 2; }));
    worker.join();
    EXPECT_EQ(fromWorker, 100);

    // A sender waiting on a window that goes away unanswered gets 0 and does not hang.
    auto* gone = new Receiver;
    WindowHandle g = AttachWindow(gone);
    LRESULT r = -1;
    std::thread waiting([&] { r = SendMessage(g, kData, 0, 7); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete gone;
    waiting.join();
    EXPECT_EQ(r, 0);

    // A sender whose stop flag is raised gives up; the message is still handled later.
    std::atomic<bool> stop{false};
    LRESULT s2 = -1;
    std::thread stopped(
        [&] { s2 = SendMessage(h, kData, 0, MakePayload<CountedPayload>(5, 5), &stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    stopped.join();
    EXPECT_EQ(s2, 0);
    EXPECT_TRUE(ProcessUntil([&] { return w.got.size() == 3; }));
    w.got.clear();
    EXPECT_EQ(CountedPayload::freed.load(), 1);
}

TEST_F(QtMessages, MessageBoxFromWorkerIsShownOnTheUiThreadAndAnswered) {
    QtMessageBoxService service;
    InstallMessageBoxService(&service);
    QString seenText, seenTitle;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool defaultIsNo = false;
    bool onUiThread = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        onUiThread = box->thread() == QThread::currentThread();
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        defaultIsNo =
            static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    poll.start(10);
    int answer = 0;
    std::thread worker([&] {
        answer = MessageBox({}, u"Are you sure you want to delete?", u"Warning",
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    });
    EXPECT_TRUE(ProcessUntil([&] { return answer != 0; }));
    worker.join();
    poll.stop();
    InstallMessageBoxService(nullptr);
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(seenText, "Are you sure you want to delete?");
    EXPECT_EQ(seenTitle, "Warning");
    EXPECT_EQ(seenIcon, QMessageBox::Warning);
    EXPECT_TRUE(defaultIsNo);
}

TEST_F(QtMessages, BoxTypesMapOntoButtonsIconsAndAnswers) {
    struct Case {
        uint32_t type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton def;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information},
        {MB_OKCANCEL | MB_ICONERROR, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
         QMessageBox::Critical},
        {MB_OKCANCEL | MB_DEFBUTTON2, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
         QMessageBox::NoIcon},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
         QMessageBox::Question},
    };
    for (const Case& c : cases) {
        QMessageBox box;
        SetUpMessageBox(box, c.type);
        EXPECT_EQ(box.standardButtons(), c.buttons) << c.type;
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(c.def)) << c.type;
        EXPECT_EQ(box.icon(), c.icon) << c.type;
    }
    EXPECT_EQ(AnswerOf(QMessageBox::Ok), IDOK);
    EXPECT_EQ(AnswerOf(QMessageBox::Yes), IDYES);
    EXPECT_EQ(AnswerOf(QMessageBox::No), IDNO);
    EXPECT_EQ(AnswerOf(QMessageBox::Cancel), IDCANCEL);
    EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(DefaultAnswer(MB_OKCANCEL), IDOK);
}

TEST_F(QtMessages, ScreenSizeIsThePrimaryScreens) {
    InstallQtPlatformServices();
    QRect g = QGuiApplication::primaryScreen()->geometry();
    ScreenSize s;
    std::thread([&] { s = GetScreenSize(); }).join();  // readable from any thread
    EXPECT_EQ(s.width, g.width());
    EXPECT_EQ(s.height, g.height());
    InstallMessageBoxService(nullptr);
}
