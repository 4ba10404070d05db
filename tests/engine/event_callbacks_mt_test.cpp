// Password questions come from the interface, preloader and job threads at once: each thread's
// reader asks through the one table and the shared password list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/EventCallbacks.h"
#include "storage/ReaderTestUtil.h"
#include "storage/recording/PasswordList.h"

using namespace readertest;

namespace {

std::atomic<int> g_asked{0};

// Runs on whichever thread asks, so it touches only an atomic counter and a string literal, whose
// address stays valid after the return. For the accept question the non-zero 1 means yes.
intptr_t Answer(int32_t key, void*, intptr_t) {
    ++g_asked;
    return key == EVENTCB_PASSWORD ? reinterpret_cast<intptr_t>("open sesame") : 1;
}

TEST(EventCallbacksThreads, ReadersOnSeveralThreadsOpenEncipheredFiles) {
    ClearEventCallbacks();
    ClearFilePasswords();
    TempDir dir;
    AviBuilder b({});
    b.Seconds(1);
    const auto plain = b.Build();
    constexpr int kThreads = 4;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < kThreads; ++i) {
        files.push_back(dir / ("rec" + std::to_string(i) + ".avi"));
        WriteAll(files.back(), plain);
        ASSERT_TRUE(Encipher(files.back(), "open sesame", kRc5Mark, u""));
    }
    // Both answers are registered before the first thread starts, and the table is cleared only
    // after the last one has been joined.
    KX_RegisterCallback(nullptr, EVENTCB_PASSWORD, &Answer, 0);
    KX_RegisterCallback(nullptr, EVENTCB_ACCEPT_FILE, &Answer, 0);

    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                DiskFileIO io;
                AVIDec dec(&io);
                // The files rotate: thread 3 opens files 3, 0 and 1, so three different threads
                // open each file. The reader and its file access belong to one round, and one
                // second of video must give 30 frames.
                if (dec.Open(files[(t + round) % kThreads].c_str(), true) == 0 &&
                    ReadAllVideo(dec).size() == 30)
                    ++opened;
                KXAviHeader header{};
                AskAcceptFile(&header);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(opened.load(), 3 * kThreads);
    ClearEventCallbacks();
    ClearFilePasswords();
}

}  // namespace
