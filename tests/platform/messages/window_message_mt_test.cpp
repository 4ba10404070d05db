// Posting from several threads at once: order per sender, every payload freed exactly once,
// also while queued messages are dropped and while the window goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/PayloadCounter.h"
#include "platform/messages/WindowMessage.h"

using namespace kxp;

namespace {
constexpr uint32_t kData = WM_USER + 7005;
constexpr uint32_t kPlayNext = WM_USER + 7003;
constexpr int kSenders = 6;
constexpr int kEach = 2000;
}  // namespace

TEST(WindowMessageThreads, OrderPerSenderAndPayloadsFreedOnce) {
    CountedPayload::Reset();
    MessageQueueWindow w;
    std::atomic<bool> go{false};
    std::atomic<int> posted{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                // Every third message is of the kind the receiver drops.
                uint32_t id = i % 3 == 0 ? kPlayNext : kData;
                if (PostMessageWith(w.Handle(), id, WPARAM(s), CountedPayload(s, i))) ++posted;
            }
        });
    }
    std::vector<Message> got;
    std::thread receiver([&] {
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < 200; ++round) {
            DropQueuedMessages(w.Handle(), kPlayNext);
            auto part = w.TakeAll();
            for (auto& m : part) got.push_back(std::move(m));
            std::this_thread::yield();
        }
    });
    go = true;
    for (auto& t : senders) t.join();
    receiver.join();
    for (auto& m : w.TakeAll()) got.push_back(std::move(m));

    EXPECT_EQ(posted.load(), kSenders * kEach);
    std::map<uint64_t, int64_t> last;
    for (auto& m : got) {
        auto* p = m.Payload<CountedPayload>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->sender, m.wParam);
        auto it = last.find(p->sender);
        if (it != last.end()) {
            EXPECT_LT(it->second, int64_t(p->seq)) << "sender " << p->sender;
        }
        last[p->sender] = int64_t(p->seq);
    }
    int data = 0;
    for (auto& m : got) data += m.id == kData;
    EXPECT_EQ(data, kSenders * (kEach - (kEach + 2) / 3));  // no data message lost
    got.clear();
    EXPECT_EQ(CountedPayload::freed.load(), kSenders * kEach);
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST(WindowMessageThreads, WindowGoingAwayWhileSendersPost) {
    CountedPayload::Reset();
    auto w = std::make_unique<MessageQueueWindow>();
    WindowHandle h = w->Handle();
    std::atomic<int> made{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                ++made;
                PostMessageWith(h, kData, WPARAM(s), CountedPayload(s, i));
            }
        });
    }
    while (w->QueuedCount() < 100) std::this_thread::yield();
    w->Destroy();  // the window goes while the senders still post
    EXPECT_FALSE(IsWindow(h));
    for (auto& t : senders) t.join();
    EXPECT_EQ(w->QueuedCount(), 0u);
    w.reset();
    EXPECT_EQ(CountedPayload::freed.load(), made.load());
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}
