// SPDX-License-Identifier: GPL-3.0-or-later
// Logger line formats (console and file), the threshold, thread safety, the
// allocation check, and the file helpers.
#include "../common/leftovers.h"
#include "base/file.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be read yields an empty string, so the caller's line count or text check
// fails instead of the helper.
std::string read_text(const char* path) {
    auto bytes = file_read_all(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The newline that ends the last line adds no empty entry, so the size is the number of lines
// logged.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for(std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A failed ASSERT here returns only from this helper; the calling test is marked failed but runs
// on.
void write_text(const char* path, const std::string& text) {
    ASSERT_TRUE(file_write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

} // namespace

TEST(Log, FileAndConsoleLineFormats) {
    // Removing the file first keeps lines of an earlier run out of the count below.
    unlink("format.log");
    ASSERT_TRUE(log_open_file("format.log"));
    log_set_threshold(LogLevel::Info);
    testing::internal::CaptureStderr();
    // This is the line number of the first log call, and the expected rows count on from it. The
    // log calls must therefore stay on consecutive lines directly below.
    int line = __LINE__ + 1;
    log_info("Game started!");
    log_warn("value %i", 7);
    log_error("bad %s", "thing");
    log_debug("found override for %s, from %i to %i", "move_forward", 87, 0);
    std::string console = testing::internal::GetCapturedStderr();

    struct Expect {
        const char* file_level;    // padded to five columns
        const char* console_level; // name plus blanks up to six columns
        int line;
        const char* message;
    };
    const Expect rows[] = {
        {"INFO ", "INFO  ", line, "Game started!"},
        {"WARN ", "WARN  ", line + 1, "value 7"},
        {"ERROR", "ERROR ", line + 2, "bad thing"},
    };
    auto file_lines = lines_of(read_text("format.log"));
    auto console_lines = lines_of(console);
    ASSERT_EQ(file_lines.size(), 3U) << "the DEBUG line is dropped below the threshold";
    ASSERT_EQ(console_lines.size(), 3U) << console;
    for(size_t i = 0; i < 3; i++) {
        const Expect& e = rows[i];
        std::string tail =
            std::string(" ") + e.file_level + " test_log_file.cpp:" + std::to_string(e.line) + ": " + e.message;
        EXPECT_TRUE(std::regex_match(file_lines[i], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d.*)")))
            << file_lines[i];
        // 19 is the length of the date and time, as in 2000-01-01 00:00:00, so the remainder can
        // be compared exactly.
        EXPECT_EQ(file_lines[i].substr(19), tail);
        // Standard error is not a terminal here: no colour escapes.
        std::string console_tail =
            std::string(" ") + e.console_level + "test_log_file.cpp:" + std::to_string(e.line) + ": " + e.message;
        EXPECT_TRUE(std::regex_match(console_lines[i], std::regex(R"(\d\d:\d\d:\d\d .*)"))) << console_lines[i];
        // The console line carries only the time, whose HH:MM:SS takes 8 characters.
        EXPECT_EQ(console_lines[i].substr(8), console_tail);
    }
}

TEST(Log, ThresholdDropsLowerLevelsAndTraceShowsWhenLowered) {
    unlink("threshold.log");
    ASSERT_TRUE(log_open_file("threshold.log"));
    log_set_threshold(LogLevel::Trace);
    log_trace("t");
    log_debug("d");
    log_set_threshold(LogLevel::Error);
    log_warn("w");
    // log_fatal only writes its line and returns, unlike log_alloc_failure, which ends the
    // process.
    log_fatal("f");
    // The threshold is shared by the whole process, so it is put back for later tests. The thread
    // test logs at Info without setting it.
    log_set_threshold(LogLevel::Info);
    auto lines = lines_of(read_text("threshold.log"));
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_NE(lines[0].find(" TRACE "), std::string::npos);
    EXPECT_NE(lines[1].find(" DEBUG "), std::string::npos);
    EXPECT_NE(lines[2].find(" FATAL "), std::string::npos);
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    unlink("threads.log");
    ASSERT_TRUE(log_open_file("threads.log"));
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for(int t = 0; t < 8; t++)
        threads.emplace_back([t] {
            for(int i = 0; i < 200; i++)
                log_info("thread %d message %d %s", t, i, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
        });
    // All threads must have finished before the capture ends, or late lines would be missing from
    // the captured text.
    for(auto& th : threads)
        th.join();
    std::string console = testing::internal::GetCapturedStderr();
    // The whole line must match, so a line cut into by another thread fails on its shape or on its
    // run of 40 x. The thread number is a single digit because the threads are 0 to 7.
    std::regex shape(R"(.*INFO  test_log_file\.cpp:\d+: thread \d message \d+ x{40})");
    for(const std::string& text : {read_text("threads.log"), console}) {
        auto lines = lines_of(text);
        // 8 threads with 200 messages each make 1600 lines, in the file and on the console alike.
        ASSERT_EQ(lines.size(), 1600U);
        for(const std::string& l : lines)
            ASSERT_TRUE(std::regex_match(l, shape)) << l;
    }
}

TEST(Log, AllocationFailureIsFatalWithFunctionAndLine) {
    // The call runs in a child process, so its exit does not end the test run. The pattern is
    // matched against what the child wrote to standard error.
    EXPECT_EXIT(log_alloc_failure("font_init", 42), testing::ExitedWithCode(1),
                "FATAL .*Critical error: memory allocation failed \\(font_init:42\\)");
}

TEST(File, LoadAddsZeroAndMissingFileIsFatal) {
    write_text("empty.bin", "");
    auto empty = file_load("empty.bin");
    // The buffer is one byte longer than the file, so even an empty file gives a valid
    // zero-terminated string.
    ASSERT_EQ(empty.size(), 1U);
    EXPECT_EQ(empty[0], 0);

    // The explicit length keeps the zero byte in the middle; without it the string would end after
    // "ab". The file's own zeros must survive, so callers need the size to find the real end.
    write_text("five.bin", std::string("ab\0cd", 5));
    auto five = file_load("five.bin");
    ASSERT_EQ(five.size(), 6U);
    EXPECT_EQ(std::string(five.data(), 5), std::string("ab\0cd", 5));
    EXPECT_EQ(five[5], 0);

    EXPECT_EXIT(file_load("no/such/file.ini"), testing::ExitedWithCode(1),
                "FATAL .*ERROR: failed to open 'no/such/file.ini', exiting");
}

TEST(File, QueriesSizeExistenceAndDirectories) {
    write_text("sized.bin", std::string(1234, 'x'));
    // The result is not checked because a folder that already exists serves just as well; the
    // "adir" row fails if there is none.
    mkdir("adir", 0755);
    struct Case {
        const char* path;
        size_t size;
        bool exists;
        bool dir;
    };
    const Case cases[] = {
        {"sized.bin", 1234, true, false},
        {"missing.bin", 0, false, false},
        {"adir", 0, true, true},
        {".", 0, true, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The size is compared only for paths that are not directories, so the 0 in the directory
        // rows is unused.
        if(!c.dir) {
            EXPECT_EQ(file_size(c.path), c.size);
        }
        // A directory counts as existing here, so file_exists alone does not show that a path can
        // be read as a file.
        EXPECT_EQ(file_exists(c.path), c.exists);
        EXPECT_EQ(file_dir_exists(c.path), c.dir);
    }
    EXPECT_FALSE(file_read_all("missing.bin").has_value());
}

TEST(File, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    // The long text comes first so that leftovers would show: overwriting in place without
    // truncating would leave 4995 of the a's after "short".
    write_text("target.txt", std::string(5000, 'a'));
    write_text("target.txt", "short");
    EXPECT_EQ(read_text("target.txt"), "short");
    EXPECT_FALSE(temp_files_left("target.txt"));
    // A target in a missing directory fails without creating anything.
    const uint8_t byte = 1;
    EXPECT_FALSE(file_write_atomic("nodir/target.txt", std::span(&byte, 1)));
    EXPECT_FALSE(file_exists("nodir"));
}
