#include <gtest/gtest.h>

#include <memory>

#include "platform/PayloadCounter.h"
#include "platform/messages/WindowMessage.h"

using namespace kxp;

namespace {
constexpr uint32_t kPlayNext = WM_USER + 7003;
constexpr uint32_t kPosition = WM_USER + 7002;
constexpr uint32_t kGps = WM_USER + 7005;
}  // namespace

TEST(WindowMessage, PostCarriesNumbersAndOwnedPayload) {
    CountedPayload::Reset();
    MessageQueueWindow w;
    ASSERT_TRUE(IsWindow(w.Handle()));
    EXPECT_TRUE(PostMessage(w.Handle(), kPosition, 7, 1234));
    EXPECT_TRUE(PostMessageWith(w.Handle(), kGps, 7, CountedPayload(7, 1)));
    auto msgs = w.TakeAll();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].id, kPosition);
    EXPECT_EQ(msgs[0].wParam, 7u);
    EXPECT_EQ(msgs[0].lParam, 1234);
    EXPECT_EQ(msgs[0].Payload<CountedPayload>(), nullptr);
    CountedPayload* p = msgs[1].Payload<CountedPayload>();
    ASSERT_NE(p, nullptr);
    // lParam points at the payload the message owns, never at the sender's copy.
    EXPECT_EQ(reinterpret_cast<CountedPayload*>(msgs[1].lParam), p);
    EXPECT_EQ(msgs[1].Payload<int>(), nullptr);  // asking for the wrong type gives nothing
    EXPECT_EQ(CountedPayload::freed.load(), 0);
    msgs.clear();
    EXPECT_EQ(CountedPayload::freed.load(), 1);
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST(WindowMessage, ReceiverMayKeepThePayload) {
    CountedPayload::Reset();
    MessageQueueWindow w;
    PostMessageWith(w.Handle(), kGps, 0, CountedPayload(1, 1));
    std::unique_ptr<MessagePayload> kept;
    {
        auto msgs = w.TakeAll();
        kept = msgs.at(0).TakePayload();
    }
    EXPECT_EQ(CountedPayload::freed.load(), 0);
    kept.reset();
    EXPECT_EQ(CountedPayload::freed.load(), 1);
}

TEST(WindowMessage, RefusedMessagesFreeTheirPayload) {
    CountedPayload::Reset();
    WindowHandle gone;
    {
        MessageQueueWindow w;
        gone = w.Handle();
        PostMessageWith(gone, kGps, 0, CountedPayload(1, 1));  // still queued when it goes
    }
    EXPECT_EQ(CountedPayload::freed.load(), 1);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessageWith(gone, kGps, 0, CountedPayload(1, 2)));
    EXPECT_FALSE(PostMessageWith(WindowHandle{}, kGps, 0, CountedPayload(1, 3)));
    EXPECT_EQ(SendMessage(gone, kGps, 0, 5), 0);

    MessageQueueWindow w;
    // Only message ids travel; anything else is refused.
    EXPECT_FALSE(PostMessageWith(w.Handle(), 0, 0, CountedPayload(1, 4)));
    EXPECT_FALSE(PostMessage(w.Handle(), kLastPrivateMessage + 1, 0, 0));
    EXPECT_EQ(w.QueuedCount(), 0u);
    EXPECT_TRUE(PostMessage(w.Handle(), WM_SYSCOMMAND, 0x10, 0));
    EXPECT_EQ(CountedPayload::freed.load(), 4);
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

TEST(WindowMessage, DropRemovesOnlyThatKindAndFreesIt) {
    CountedPayload::Reset();
    MessageQueueWindow w;
    PostMessageWith(w.Handle(), kPlayNext, 0, CountedPayload(0, 1));
    PostMessage(w.Handle(), kPosition, 0, 10);
    PostMessageWith(w.Handle(), kPlayNext, 0, CountedPayload(0, 2));
    PostMessage(w.Handle(), kPosition, 0, 11);
    DropQueuedMessages(w.Handle(), kPlayNext);
    EXPECT_EQ(CountedPayload::freed.load(), 2);
    auto msgs = w.TakeAll();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].lParam, 10);
    EXPECT_EQ(msgs[1].lParam, 11);
}

TEST(WindowMessage, SendRunsTheHandlerAndReturnsItsResult) {
    MessageQueueWindow w;
    EXPECT_EQ(SendMessage(w.Handle(), kPosition, 1, 2), 0);  // no handler yet
    w.SetSendHandler([](Message& m) { return m.lParam * 2; });
    EXPECT_EQ(SendMessage(w.Handle(), kPosition, 1, 21), 42);
    auto sent = w.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].lParam, 21);
    EXPECT_EQ(w.QueuedCount(), 0u);  // sent messages are not queued
}

TEST(WindowMessage, HandlesAreNeverReused) {
    WindowHandle first;
    {
        MessageQueueWindow a;
        first = a.Handle();
    }
    MessageQueueWindow b;
    EXPECT_NE(b.Handle(), first);
    EXPECT_FALSE(PostMessage(first, kPosition, 0, 0));
    EXPECT_EQ(b.QueuedCount(), 0u);
}
