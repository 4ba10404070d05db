/*
 * Drives one shared list of recording passwords through free functions, first by lookup and
 * replacement and then from four threads, with each test clearing it before and after so that no
 * entry leaks into another.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "storage/recording/PasswordList.h"

TEST(PasswordList, ReplacesByExactPath) {
    ClearFilePasswords();
    EXPECT_FALSE(FindFilePassword("/rec/a.avi"));
    SetFilePassword("/rec/a.avi", "one");
    SetFilePassword("/rec/b.avi", "two");
    SetFilePassword("/rec/a.avi", "three");
    // A null path or null key adds nothing, so the count below stays at two.
    SetFilePassword(nullptr, "x");
    SetFilePassword("/rec/c.avi", nullptr);
    auto entries = FilePasswordEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "/rec/a.avi");
    EXPECT_EQ(entries[0].key, "three");
    EXPECT_EQ(FindFilePassword("/rec/a.avi").value_or(""), "three");
    EXPECT_FALSE(FindFilePassword("/REC/A.AVI"));
    EXPECT_FALSE(FindFilePassword("/rec/a.av"));
    EXPECT_FALSE(FindFilePassword(nullptr));
    ClearFilePasswords();
}

// The reader asks from the user-interface, preloader and job threads at once.
TEST(PasswordList, SafeFromSeveralThreads) {
    ClearFilePasswords();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Four threads write the same 50 paths, so any key may win and only presence is
                // checked, which holds because nothing clears the list meanwhile.
                std::string path = "/rec/" + std::to_string(i % 50) + ".avi";
                SetFilePassword(path.c_str(), ("k" + std::to_string(t)).c_str());
                auto key = FindFilePassword(path.c_str());
                EXPECT_TRUE(key.has_value());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(FilePasswordEntries().size(), 50u);
    ClearFilePasswords();
}
