#pragma once
// A test suite on inputs that kxfixture makes once for all its tests (card images, recordings) in
// a folder of the suite's own. The suite's SetUpTestSuite names what the machine must have
// (Need) and makes its inputs (Make); every test of the suite then skips, saying why, when the
// machine lacks a tool, and fails, with kxfixture's words, when an input could not be made: the
// fixture maker needs no outside tool, so its failure is a fault, never a reason to skip.
//
//   class CardList : public kxtest::FixtureSuite<CardList> {
//       static void SetUpTestSuite() {
//           if (Need({"ffprobe"})) Make("card", "card.img", "--recordings 3");
//       }
//   };
//
// A suite with a SetUp of its own starts it with `if (!Ready()) return;`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "support/DiskTestTools.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

namespace kxtest {

// Runs kxfixture with the arguments (the command, its file and options, quoted as they are to
// reach it); the empty text, or why it did not make the file.
inline std::string RunFixture(const std::string& args) {
    const char* fixture = std::getenv("KXFIXTURE");
    if (!fixture) return "KXFIXTURE is not set";
    const disktest::CommandResult r = disktest::Run(disktest::Quote(fixture) + " " + args);
    return r.status == 0 ? std::string() : "kxfixture " + args + " failed: " + r.output;
}

// Why a test cannot run here: KXFIXTURE unset or the first of the tools not installed; or empty.
inline std::string MissingTool(std::initializer_list<const char*> tools) {
    if (!std::getenv("KXFIXTURE")) return "KXFIXTURE is not set";
    for (const char* t : tools)
        if (!disktest::HaveTool(t)) return std::string(t) + " is not installed";
    return {};
}

// Suite: the derived suite itself, so that each suite keeps a folder and verdict of its own.
template <typename Suite>
class FixtureSuite : public ::testing::Test {
protected:
    // True when the machine has KXFIXTURE and the tools; else every test skips, saying which.
    static bool Need(std::initializer_list<const char*> tools = {}) {
        if (s_skip.empty()) s_skip = MissingTool(tools);
        return s_skip.empty();
    }
    // kxfixture KIND FILE OPTIONS, with FILE in the suite's folder; false (every test fails with
    // kxfixture's words) when it fails, or when an earlier input already did.
    static bool Make(const std::string& kind, const std::string& file, const std::string& options) {
        if (!s_skip.empty() || !s_failure.empty()) return false;
        s_failure = RunFixture(kind + " " + disktest::Quote(File(file)) + " " + options);
        return s_failure.empty();
    }
    // Every test skips (the first reason is kept): for what the machine lacks beyond a tool.
    static void SkipAll(const std::string& why) {
        if (s_skip.empty()) s_skip = why;
    }
    // Every test fails with this (the first reason is kept): for inputs the suite makes itself.
    static void FailAll(const std::string& why) {
        if (s_failure.empty()) s_failure = why;
    }
    // A path in the suite's folder, made on first use (File("") is the folder, with its slash).
    static std::string File(const std::string& name) {
        if (!s_dir) s_dir = std::make_unique<TempDir>();
        return s_dir->File(name);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // False when the test is skipped or has failed for the suite's inputs.
    bool Ready() {
        if (!s_skip.empty()) {
            [] { GTEST_SKIP() << s_skip; }();
            return false;
        }
        if (!s_failure.empty()) {
            [] { FAIL() << s_failure; }();
            return false;
        }
        return true;
    }
    void SetUp() override { Ready(); }

private:
    static inline std::string s_skip, s_failure;
    static inline std::unique_ptr<TempDir> s_dir;
};

}  // namespace kxtest
