// The card system under threads: players and jobs read card files on their own threads while
// the user-interface thread closes the card, and the poll thread reports a pulled card while
// the card is being closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "storage/card/QDiskSystem.h"
#include "support/MemoryCard.h"

namespace {

constexpr char kLetter = 'T';

class CardSystemThreads : public ::testing::Test {
protected:
    void SetUp() override {
        card = cardtest::MakeCard();
        // Recording k sits in directory slot k - 1, giving each of the four reader threads a file
        // of its own.
        for (uint32_t k = 1; k <= 4; ++k) card.PutRecording(static_cast<int>(k - 1), k);
        cardtest::MapCard(card, kLetter);
    }
    void TearDown() override {
        // The card system is a singleton that outlives the fixture, so its callback, card and
        // drive map entry are all reset for the next test.
        QDiskSystem::Instance().SetRemovedCallback(nullptr);
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
    }
    cardtest::MemoryCard card;
};

TEST_F(CardSystemThreads, ClosingTheCardUnderReadersEndsTheirReadsSafely) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&, t] {
                QDiskFileIO f;
                const std::string name = "PICT000" + std::to_string(t + 1) + ".AVI";
                // Odd t opens for writing and even t for reading, so Close meets streams of both
                // modes.
                if (!f.Open(name.c_str(), t % 2 ? "w" : "r")) return;
                ++started;
                uint8_t buf[700];
                // Reads until the card is closed under the stream; never past it.
                for (int i = 0; i < 1000000; ++i) {
                    // A 700-byte read spans two or three 512-byte sectors, while a 5-byte one
                    // usually stays within one and can come from the stream's cache.
                    if (f.Read(buf, (i % 2) ? 700 : 5) == 0) break;
                    // Rewinding past 60000 keeps every read below byte 60700, well inside the
                    // recording, so a zero result does not mean the end of the file.
                    if (f.Tell() > 60000) f.Seek(0, kSeekSet);
                }
                ++stopped;
                f.Close();
            });
        }
        while (started < 4) std::this_thread::yield();
        QDiskSystem::Instance().Close();
        // The threads hold references to this round's counters and must end before those go out of
        // scope.
        for (std::thread& t : readers) t.join();
        EXPECT_EQ(stopped, 4);
        EXPECT_EQ(QDiskSystem::Instance().OpenFileCount(), 0u);
    }
}

// Atomic because the poll thread increments it while the test thread resets and reads it.
std::atomic<int> g_calls{0};
void OnRemoved(int) {
    ++g_calls;
}

TEST_F(CardSystemThreads, RemovalAndCloseMayMeet) {
    for (int round = 0; round < 3; ++round) {
        // The previous round pulled its card, so each round needs a fresh one.
        card = cardtest::MakeCard();
        cardtest::MapCard(card, kLetter);
        g_calls = 0;
        QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
        ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 0), 0);
        card.medium->SetRemoved(true);
        // Waits of 1500, 1540 and 1580 ms shift Close against the moment the poll notices the
        // removal.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 + 40 * round));
        QDiskSystem::Instance().Close();
        // Either side may win: no call if Close comes first, one if the poll does, but never a
        // second report.
        EXPECT_LE(g_calls, 1);
        EXPECT_FALSE(QDiskSystem::Instance().IsAlive());
    }
}

}  // namespace
