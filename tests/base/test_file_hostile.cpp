// SPDX-License-Identifier: GPL-3.0-or-later
// The file helpers against what a user's folders may hold instead of a plain
// file: folders, FIFOs, devices, files past a size limit, symbolic links, and
// the temporaries of a safe write that a crash left behind.
#include "base/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void put(const std::string& path, const std::string& text) {
    ASSERT_TRUE(file_write_atomic(path.c_str(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

std::string text_of(const std::string& path) {
    auto bytes = file_read_all(path.c_str());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Sets the file's change time `seconds` into the past (the link itself for a link).
void age(const std::string& path, int seconds) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

TEST(FileHostile, ReadsOnlyRegularFilesWithoutBlockingAndWithinTheirLimit) {
    fs::create_directory("folder.ini");
    ASSERT_EQ(mkfifo("pipe.vxl", 0600), 0) << strerror(errno); // no writer: a blocking open would wait forever
    put("small.bin", "12345678");
    put("empty.bin", "");
    struct Case {
        const char* path;
        size_t limit;
        FileError error;
        const char* content;
    };
    const Case cases[] = {
        {"small.bin", 100, FileError::None, "12345678"},
        {"small.bin", 8, FileError::None, "12345678"},
        {"small.bin", 7, FileError::TooLarge, nullptr},
        {"empty.bin", 0, FileError::None, ""},
        {"missing.bin", 100, FileError::Open, nullptr},
        {"folder.ini", 100, FileError::NotRegular, nullptr},
        {"pipe.vxl", 100, FileError::NotRegular, nullptr},
        {"/dev/zero", 1u << 20, FileError::NotRegular, nullptr}, // endless: never read at all
        {"/dev/null", 100, FileError::NotRegular, nullptr},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " limit " << c.limit);
        FileError error = FileError::Read;
        auto bytes = file_read_all(c.path, c.limit, &error);
        EXPECT_EQ(error, c.error) << file_error_text(error);
        ASSERT_EQ(bytes.has_value(), c.content != nullptr);
        if(c.content) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.content);
        }
        // The unbounded form refuses the same non-files.
        EXPECT_EQ(file_read_all(c.path).has_value(), c.error == FileError::None || c.error == FileError::TooLarge);
        EXPECT_EQ(file_is_regular(c.path), c.error == FileError::None || c.error == FileError::TooLarge);
    }
    EXPECT_EQ(file_size("folder.ini"), 0u);
    EXPECT_EQ(file_size("pipe.vxl"), 0u);
    EXPECT_EQ(file_size("small.bin"), 8u);
    EXPECT_STREQ(file_error_text(FileError::NotRegular), "is not a regular file");
}

TEST(FileHostile, LoadingAFolderOrFifoEndsTheProcessWithItsLogLine) {
    fs::create_directory("config.ini");
    ASSERT_EQ(mkfifo("fifo.ini", 0600), 0);
    for(const char* path : {"config.ini", "fifo.ini"}) {
        SCOPED_TRACE(path);
        EXPECT_EXIT(file_load(path), testing::ExitedWithCode(1), std::string("failed to open '") + path + "', exiting");
    }
    put("plain.ini", "a=1");
    std::vector<char> loaded = file_load("plain.ini");
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(std::string(loaded.data()), "a=1");
}

TEST(FileHostile, SafeWritesGoThroughSymbolicLinks) {
    fs::create_directory("dotfiles");
    fs::create_directory("sub");
    put("dotfiles/real.ini", "old");
    struct Case {
        const char* link;
        const char* target;  // as stored in the link
        const char* written; // the file that must receive the bytes
    };
    const Case cases[] = {
        {"absolute.ini", nullptr, "dotfiles/real.ini"}, // target filled in below
        {"relative.ini", "dotfiles/real.ini", "dotfiles/real.ini"},
        {"sub/up.ini", "../dotfiles/real.ini", "dotfiles/real.ini"},
        {"chain.ini", "relative.ini", "dotfiles/real.ini"},
        {"dangling.ini", "dotfiles/new.ini", "dotfiles/new.ini"},
    };
    const std::string absolute = fs::absolute("dotfiles/real.ini").string();
    for(const Case& c : cases)
        ASSERT_EQ(symlink(c.target ? c.target : absolute.c_str(), c.link), 0) << c.link;
    int round = 0;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string text = "value " + std::to_string(++round);
        put(c.link, text);
        EXPECT_TRUE(fs::is_symlink(c.link)) << "the link was replaced by a plain file";
        EXPECT_EQ(text_of(c.written), text);
        EXPECT_EQ(text_of(c.link), text);
    }
    // A loop of links cannot be followed: the write replaces the first link.
    ASSERT_EQ(symlink("loop-b.ini", "loop-a.ini"), 0);
    ASSERT_EQ(symlink("loop-a.ini", "loop-b.ini"), 0);
    put("loop-a.ini", "broken loop");
    EXPECT_EQ(text_of("loop-a.ini"), "broken loop");
}

TEST(FileHostile, StaleTemporariesOfACrashedSaveAreRemovedAndNothingElse) {
    fs::create_directory("cache");
    fs::create_directory("cache/0011AABB.vxl.dir123");
    const int old = FILE_STALE_TEMP_SECONDS + 120;
    struct Case {
        const char* dir;
        const char* name; // the rule
        const char* file;
        int age_seconds;
        bool removed;
    };
    const Case cases[] = {
        {".", "config.ini", "config.ini.Ab12Cd", old, true},
        {".", "config.ini", "config.ini.zzzzzz", 0, false},     // may be a live save
        {".", "config.ini", "config.ini.Ab12C", old, false},    // five characters
        {".", "config.ini", "config.ini.Ab-2Cd", old, false},   // not letters and digits
        {".", "config.ini", "myconfig.ini.Ab12Cd", old, false}, // another name
        {".", "config.ini", "notes.txt.Ab12Cd", old, false},
        {"cache", "*.vxl", "0011AABB.vxl.x1Y2z3", old, true},
        {"cache", "*.vxl", "big.vxl.QQQQQQ", old, true},
        {"cache", "*.vxl", ".vxl.QQQQQQ", old, false},  // no NAME before the extension
        {"cache", "*.vxl", "0011AABB.vxl", old, false}, // the cached map itself
        {"cache", "*.vxl", "0011AABB.png.x1Y2z3", old, false},
    };
    for(const Case& c : cases) {
        std::string path = std::string(c.dir) + "/" + c.file;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
        if(c.age_seconds)
            age(path, c.age_seconds);
    }
    // A link named like a temporary, pointing at a user's file, and an old
    // temporary still held by a writer.
    put("keep.txt", "user data");
    ASSERT_EQ(symlink("keep.txt", "config.ini.LiNk00"), 0);
    age("config.ini.LiNk00", old);
    std::string held_path;
    int held = file_create_temp_beside("config.ini", held_path);
    ASSERT_GE(held, 0);
    age(held_path, old);
    age("cache/0011AABB.vxl.dir123", old);

    EXPECT_EQ(file_remove_stale_temps(".", "config.ini", FILE_STALE_TEMP_SECONDS), 1);
    EXPECT_EQ(file_remove_stale_temps("cache", "*.vxl", FILE_STALE_TEMP_SECONDS), 2);
    EXPECT_EQ(file_remove_stale_temps("no-such-folder", "*.vxl", FILE_STALE_TEMP_SECONDS), 0);
    for(const Case& c : cases) {
        std::string path = std::string(c.dir) + "/" + c.file;
        EXPECT_EQ(!fs::exists(path), c.removed) << path;
    }
    EXPECT_TRUE(fs::is_symlink("config.ini.LiNk00"));
    EXPECT_EQ(text_of("keep.txt"), "user data");
    EXPECT_TRUE(fs::exists(held_path)) << "a temporary in use was taken from its writer";
    EXPECT_TRUE(fs::is_directory("cache/0011AABB.vxl.dir123"));
    close(held);
    // Once its writer is gone (crashed), the same file is stale.
    EXPECT_EQ(file_remove_stale_temps(".", "config.ini", FILE_STALE_TEMP_SECONDS), 1);
    EXPECT_FALSE(fs::exists(held_path));
}

TEST(FileHostile, FailedSafeWritesKeepTheOldFileAndSayWhy) {
    // Root writes into read-only folders, so the failures are made by what
    // stands in the path and by a file size limit (the way a full disk refuses
    // the bytes), with SIGXFSZ ignored so the write returns its error.
    put("saywhy_plain.txt", "a file, not a folder");
    put("saywhy_kept.txt", "old contents");
    fs::create_directory("saywhy_folder.txt");
    fs::create_directory("saywhy_folder.txt/inside"); // a folder in use is never replaced
    struct Case {
        const char* path;
        rlim_t size_limit; // RLIM_INFINITY for none
        const char* why;
    };
    const Case cases[] = {
        {"saywhy_plain.txt/shot.png", RLIM_INFINITY, "Not a directory"},
        {"saywhy_missing/shot.png", RLIM_INFINITY, "No such file or directory"},
        {"saywhy_kept.txt", 1024, "File too large"},
        {"saywhy_folder.txt", RLIM_INFINITY, "Is a directory"},
    };
    const std::vector<uint8_t> bytes(64 * 1024, 'x');
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rlimit old_limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit limit = old_limit;
        limit.rlim_cur = c.size_limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string why;
        const bool written = file_write_atomic(c.path, bytes, &why);
        const bool written_again = file_write_atomic(c.path, bytes); // the reason is optional
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
        EXPECT_FALSE(written);
        EXPECT_FALSE(written_again);
        EXPECT_EQ(why, c.why);
    }
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(text_of("saywhy_kept.txt") == "old contents") << "the old file was replaced";
    EXPECT_EQ(text_of("saywhy_plain.txt"), "a file, not a folder");
    EXPECT_TRUE(fs::is_directory("saywhy_folder.txt"));
    for(const auto& entry : fs::directory_iterator("."))
        EXPECT_FALSE(entry.path().filename().string().starts_with("saywhy_") &&
                     entry.path().filename().string().find(".txt.") != std::string::npos)
            << "a temporary was left: " << entry.path();
}

TEST(FileHostile, AbsolutePathsForMessages) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string path, absolute;
    };
    const Case cases[] = {
        {"screenshots/1.png", cwd + "/screenshots/1.png"},
        {"./vxl/../vxl/2.vxl", cwd + "/vxl/2.vxl"},
        {"/home/user/.local/share/korvid/vxl/3.vxl", "/home/user/.local/share/korvid/vxl/3.vxl"},
    };
    for(const Case& c : cases)
        EXPECT_EQ(file_absolute(c.path), c.absolute) << c.path;
}
