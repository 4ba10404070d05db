// Enciphered recordings: the reader asks for the password through the installed asker, refuses
// a wrong one, and remembers the right one for the next open.
#include <gtest/gtest.h>

#include "storage/ReaderTestUtil.h"
#include "storage/recording/PasswordList.h"
#include "storage/recording/PasswordQuery.h"
#include "storage/stream/DiskFileIO.h"

using namespace readertest;

namespace {

// What the asker was told and what it answers.
struct Asker {
    std::vector<std::string> answers;  // "" gives up
    // Ask also uses this count to choose its answer, so resetting g_asker between opens restarts
    // the list.
    int calls = 0;
    std::string path;
    std::u16string hint;
    bool hadHint = false;
};
Asker g_asker;

// SetPasswordQuery is handed a plain function here, so what Ask hears and what it answers both
// pass through the global g_asker.
bool Ask(const PasswordRequest& request, std::string& password) {
    Asker& a = g_asker;
    a.path = request.path;
    a.hadHint = request.hint != nullptr;
    // A request may come without a hint, and building a u16string from a null pointer is
    // undefined, hence the check.
    a.hint = request.hint ? std::u16string(request.hint) : u"";
    // The last answer repeats once the list runs out: with {"wrong", "secret"} call 0 gets
    // "wrong", and calls 1, 2 and later get "secret". The empty list is tested first because
    // size() - 1 would wrap around on it.
    const std::string answer =
        a.answers.empty() ? "" : a.answers[std::min<size_t>(a.calls, a.answers.size() - 1)];
    ++a.calls;
    if (answer.empty()) return false;
    password = answer;
    return true;
}

class CipheredAvi : public ::testing::Test {
protected:
    // The remembered passwords and the asker outlive a single test, so both are reset here and
    // again in TearDown. The frames of the plain file, 2 seconds of 30, are what a deciphered copy
    // must give.
    void SetUp() override {
        ClearFilePasswords();
        g_asker = Asker{};
        SetPasswordQuery(&Ask);
        AviBuilder b({});
        b.Seconds(2);
        m_plain = m_dir / "plain.avi";
        WriteAll(m_plain, b.Build());
        m_plainFrames = Frames(m_plain);
        ASSERT_EQ(m_plainFrames.size(), 60u);
    }
    void TearDown() override {
        SetPasswordQuery(nullptr);
        ClearFilePasswords();
    }
    // Enciphers a copy, so m_plain stays readable. copy_file fails on an existing target, so a
    // test needs a new name for each call.
    std::filesystem::path Enciphered(const char* name, const char* key, uint32_t mark = kRc5Mark) {
        auto path = m_dir / name;
        std::filesystem::copy_file(m_plain, path);
        EXPECT_TRUE(Encipher(path, key, mark, u"the usual one"));
        return path;
    }
    // A refused open gives an empty list, which can't be mistaken for the 60 rows of
    // m_plainFrames.
    static std::vector<std::string> Frames(const std::filesystem::path& path) {
        DiskFileIO io;
        AVIDec dec(&io);
        if (dec.Open(path.c_str(), true) != 0) return {};
        return ReadAllVideo(dec);
    }
    static int Open(const std::filesystem::path& path) {
        DiskFileIO io;
        AVIDec dec(&io);
        return dec.Open(path.c_str(), true);
    }

    TempDir m_dir;
    std::filesystem::path m_plain;
    std::vector<std::string> m_plainFrames;
};

TEST_F(CipheredAvi, OpensWithTheAnsweredPasswordAndDoesNotAskAgain) {
    auto path = Enciphered("locked.avi", "secret");
    ASSERT_EQ(ReadAll(path)[0], 0x67);  // not readable as a plain AVI
    g_asker.answers = {"secret"};
    EXPECT_EQ(Frames(path), m_plainFrames);
    EXPECT_EQ(g_asker.calls, 1);
    EXPECT_EQ(g_asker.path, path.string());
    EXPECT_TRUE(g_asker.hadHint);
    EXPECT_EQ(g_asker.hint, u"the usual one");
    EXPECT_EQ(FindFilePassword(path.c_str()).value_or(""), "secret");

    EXPECT_EQ(Frames(path), m_plainFrames);
    // A count that is still 1 shows that the second open took the remembered password.
    EXPECT_EQ(g_asker.calls, 1);
    // Another file with the same password opens with the remembered one as well.
    EXPECT_EQ(Frames(Enciphered("sibling.avi", "secret")), m_plainFrames);
    EXPECT_EQ(g_asker.calls, 1);
}

TEST_F(CipheredAvi, AWrongPasswordIsRefused) {
    auto path = Enciphered("locked.avi", "secret");
    g_asker.answers = {"wrong"};
    EXPECT_EQ(Open(path), 1);
    // The single answer repeats, so the reader hears "wrong" at every try until its limit ends the
    // open.
    EXPECT_EQ(g_asker.calls, AVIDec::kPasswordTries);
    EXPECT_FALSE(FindFilePassword(path.c_str()));

    // Giving up ends the open at once; a later right answer still opens it.
    g_asker = Asker{};
    // With no answers set, Ask returns false at the first call.
    EXPECT_EQ(Open(path), 1);
    EXPECT_EQ(g_asker.calls, 1);
    g_asker = Asker{};
    g_asker.answers = {"wrong", "secret"};
    EXPECT_EQ(Open(path), 0);
    EXPECT_EQ(g_asker.calls, 2);
}

TEST_F(CipheredAvi, WithoutAnAskerOnlyARememberedPasswordOpens) {
    auto path = Enciphered("locked.avi", "secret");
    SetPasswordQuery(nullptr);
    EXPECT_EQ(Open(path), 1);
    SetFilePassword(path.c_str(), "secret");
    EXPECT_EQ(Open(path), 0);
}

TEST_F(CipheredAvi, AnUnknownCipherTypeIsRefusedWithoutAsking) {
    // Only the mark differs from the other tests. The right password is ready, so a refusal can't
    // be blamed on the answer.
    auto path = Enciphered("type2.avi", "secret", 0x16);
    g_asker.answers = {"secret"};
    EXPECT_EQ(Open(path), 1);
    EXPECT_EQ(g_asker.calls, 0);
}

TEST_F(CipheredAvi, AFileCutInsideItsHeaderWindowIsRefused) {
    auto path = Enciphered("cut.avi", "secret");
    // The right password is on offer here too, which leaves the missing bytes as the reason for
    // the refusal.
    std::filesystem::resize_file(path, 200);
    g_asker.answers = {"secret"};
    EXPECT_EQ(Open(path), 1);
}

}  // namespace
