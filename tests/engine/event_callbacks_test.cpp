// The engine's callback table, and the password question reaching the application through it.
#include <gtest/gtest.h>

#include "engine/EventCallbacks.h"
#include "storage/ReaderTestUtil.h"
#include "storage/recording/PasswordList.h"

using namespace readertest;

namespace {

// Holds what the last callback received, for the test to look at afterwards. The answer field goes
// the other way: the test sets it and Record returns it, null meaning that no password is given.
struct Seen {
    int calls = 0;
    int32_t key = -1;
    intptr_t user = 0;
    std::string path;
    std::u16string hint;
    const char* answer = nullptr;
};
Seen g_seen;

intptr_t Record(int32_t key, void* data, intptr_t user) {
    ++g_seen.calls;
    g_seen.key = key;
    g_seen.user = user;
    if (key == EVENTCB_PASSWORD) {
        auto* request = static_cast<PasswordRequest*>(data);
        g_seen.path = request->path;
        // Path and hint are copied into strings of the test's own, so they can be checked after
        // the call has ended; a null hint becomes an empty one.
        g_seen.hint = request->hint ? request->hint : u"";
        return reinterpret_cast<intptr_t>(g_seen.answer);
    }
    return data != nullptr;
}
intptr_t Refuse(int32_t, void*, intptr_t) {
    return 0;
}

class EventCallbacks : public ::testing::Test {
protected:
    // The table and the password list outlive a single test, so both are emptied before and after
    // each one. The fresh record also sets the answer back to null.
    void SetUp() override {
        ClearEventCallbacks();
        ClearFilePasswords();
        g_seen = Seen{};
    }
    void TearDown() override {
        ClearEventCallbacks();
        ClearFilePasswords();
    }
};

TEST_F(EventCallbacks, OneEntryPerKeyReplacedInPlace) {
    EXPECT_FALSE(FindEventCallback(EVENTCB_ACCEPT_FILE));
    EXPECT_EQ(RegisterEventCallback(EVENTCB_ACCEPT_FILE, &Refuse, 1), 0);
    EXPECT_EQ(KX_RegisterCallback(nullptr, EVENTCB_PASSWORD, &Record, 2), 0);
    // The second registration under this key must replace both function and user value, 1 becoming
    // 3, and leave the password entry with its 2 alone.
    EXPECT_EQ(KX_RegisterCallback(nullptr, EVENTCB_ACCEPT_FILE, &Record, 3), 0);
    auto entry = FindEventCallback(EVENTCB_ACCEPT_FILE);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fn, &Record);
    EXPECT_EQ(entry->user, 3);
    EXPECT_EQ(FindEventCallback(EVENTCB_PASSWORD)->user, 2);
    EXPECT_FALSE(FindEventCallback(7));
}

TEST_F(EventCallbacks, TheAcceptQuestionDefaultsToYes) {
    KXAviHeader header{};
    EXPECT_TRUE(AskAcceptFile(&header));
    RegisterEventCallback(EVENTCB_ACCEPT_FILE, &Refuse, 0);
    EXPECT_FALSE(AskAcceptFile(&header));
    // Record says yes to this question whenever it is handed a non-null header.
    RegisterEventCallback(EVENTCB_ACCEPT_FILE, &Record, 5);
    EXPECT_TRUE(AskAcceptFile(&header));
    EXPECT_EQ(g_seen.key, EVENTCB_ACCEPT_FILE);
    EXPECT_EQ(g_seen.user, 5);
}

TEST_F(EventCallbacks, TheReaderAsksTheApplicationForAPassword) {
    TempDir dir;
    auto path = dir / "locked.avi";
    AviBuilder b({});
    b.Seconds(1);
    WriteAll(path, b.Build());
    ASSERT_TRUE(Encipher(path, "open sesame", kRc5Mark, u"a hint"));

    DiskFileIO io;
    AVIDec dec(&io);
    EXPECT_EQ(dec.Open(path.c_str(), true), 1);  // nobody registered: no password
    KX_RegisterCallback(nullptr, EVENTCB_PASSWORD, &Record, 9);
    EXPECT_EQ(dec.Open(path.c_str(), true), 1);  // the application gives up at once
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.key, EVENTCB_PASSWORD);
    EXPECT_EQ(g_seen.user, 9);
    EXPECT_EQ(g_seen.path, path.string());
    EXPECT_EQ(g_seen.hint, u"a hint");

    // The same reader opens the file again after its refusals. The count of 2 is one question
    // given up and one answered, so a right password is not asked for twice.
    g_seen.answer = "open sesame";
    EXPECT_EQ(dec.Open(path.c_str(), true), 0);
    EXPECT_EQ(dec.GetTotalFrames(), 30);
    EXPECT_EQ(g_seen.calls, 2);
}

}  // namespace
