// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration against odd and hostile config.ini files: NUL bytes, CR-only
// line endings, a folder or FIFO in its place, a symbolic link to the real
// file, and a very long file.
#include "base/config.h"
#include "base/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Enters a folder of this test's own: config_reload and config_save always
// use "config.ini" in the working directory.
class OwnDir {
  public:
    // Empties the folder before entering it, so files from an earlier run cannot affect the
    // directory counts in these tests. The std::filesystem calls used here throw on failure.
    OwnDir() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Saved before the change of directory; it is absolute, so the paths built from it do not
        // depend on where the process stands.
        previous = fs::current_path();
        fs::path dir = previous / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~OwnDir() { fs::current_path(previous); }

  private:
    fs::path previous;
};

// A failed ASSERT leaves only this helper, so the calling test goes on after recording the
// failure.
void put(const char* path, std::string_view text) {
    ASSERT_TRUE(file_write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// The marker text tells an unreadable file apart from an empty one in failure messages.
std::string text_of(const char* path) {
    auto bytes = file_read_all(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

} // namespace

// The same settings are written with different line endings and stray NUL bytes. Each variant must
// load to the same values, and only those with a NUL may log a warning.
TEST(ConfigHostile, NulBytesAndLineEndingsKeepEverySetting) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        bool warns;
    };
    // The "s" suffix is needed where a literal contains a NUL: built from a plain char pointer,
    // the string would end there. "N\0ul" must load as "Nul", so the byte is dropped and does not
    // end the value.
    const Case cases[] = {
        {"LF", "[client]\nname = Nul\nxres = 1024\n[controls]\njump = 74\n", false},
        {"CR LF", "[client]\r\nname = Nul\r\nxres = 1024\r\n[controls]\r\njump = 74\r\n", false},
        {"CR only", "[client]\rname = Nul\rxres = 1024\r[controls]\rjump = 74\r", false},
        {"CR only, no last ending", "[client]\rname = Nul\rxres = 1024\r[controls]\rjump = 74", false},
        {"NUL on a line of its own", "[client]\r\nname = Nul\r\n\0\r\nxres = 1024\r\n[controls]\r\njump = 74\r\n"s,
         true},
        {"NUL inside a value", "[client]\r\nname = N\0ul\r\nxres = 1024\r\n[controls]\r\njump = 74\r\n"s, true},
        {"a run of NULs", "[client]\nname = Nul\n"s + std::string(4096, '\0') + "xres = 1024\n[controls]\njump = 74\n",
         true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config_defaults(settings);
        // Capturing starts just before the load and ends right after it, so the log holds only
        // what this case printed.
        testing::internal::CaptureStderr();
        config_reload_from(c.text);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(settings.name, "Nul");
        EXPECT_EQ(settings.window_width, 1024);
        ASSERT_NE(config_find_binding(ACTION_JUMP), nullptr);
        EXPECT_EQ(config_find_binding(ACTION_JUMP)->key, 74);
        // Comparing two booleans covers both directions: a missing warning fails, and so does an
        // unexpected one.
        EXPECT_EQ(log.find("NUL byte") != std::string::npos, c.warns) << log;
        // The next save keeps what followed the NUL.
        std::string saved = config_serialize();
        // Saved keys are padded to 31 columns, so "xres" is followed by 27 spaces.
        EXPECT_NE(saved.find("xres                           = 1024\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("jump                           = 74\r\n"), std::string::npos);
        EXPECT_EQ(saved.find('\0'), std::string::npos);
    }
}

TEST(ConfigHostile, FolderOrFifoNamedConfigIniGivesDefaultsAndIsLeftInPlace) {
    for(bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        // Created inside the loop, so the second round starts in an emptied folder and the FIFO
        // does not meet the directory from the first.
        OwnDir dir;
        if(fifo)
            ASSERT_EQ(mkfifo("config.ini", 0600), 0); // no writer: a blocking open never returns
        else
            fs::create_directory("config.ini");
        // Anything that already bears the name counts as existing, so no default file is created.
        EXPECT_FALSE(config_create_default("config.ini"));
        config_defaults(settings);
        settings.window_width = 4321;
        // One capture spans both the reload and the save; the message is looked for in their
        // combined output.
        testing::internal::CaptureStderr();
        config_reload();
        bool saved = config_save();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("'config.ini' is not a regular file"), std::string::npos) << log;
        EXPECT_FALSE(saved);
        EXPECT_EQ(fifo ? fs::is_fifo("config.ini") : fs::is_directory("config.ini"), true);
        EXPECT_NE(config_find_binding(ACTION_JUMP), nullptr) << "the binding table was rebuilt";
        // The single entry allowed is config.ini itself.
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1) << "a temporary was left";
    }
}

TEST(ConfigHostile, SaveWritesThroughASymlinkedConfigIni) {
    OwnDir dir;
    fs::create_directory("dotfiles");
    put("dotfiles/korvid.ini", "[client]\r\nname = Linked\r\n");
    // The link's target is relative to the folder that holds the link, which is the working
    // directory here.
    ASSERT_EQ(symlink("dotfiles/korvid.ini", "config.ini"), 0);
    EXPECT_FALSE(config_create_default("config.ini"));
    config_defaults(settings);
    config_reload();
    EXPECT_STREQ(settings.name, "Linked");
    settings.window_height = 777;
    ASSERT_TRUE(config_save());
    // Renaming a new file onto the link's own name would replace the link with a regular file; the
    // save has to change the target instead.
    EXPECT_TRUE(fs::is_symlink("config.ini"));
    EXPECT_NE(text_of("dotfiles/korvid.ini").find("yres                           = 777\r\n"), std::string::npos);
    // A temporary file left beside the real file would raise this count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator("dotfiles"), fs::directory_iterator()), 1);
}

TEST(ConfigHostile, LongFileGrowsTheEntryListGeometrically) {
    // About 1 MiB of unknown keys: every line becomes an entry. A list growing
    // by a fixed step reallocates (and copies) once per 64 entries, quadratic
    // in the file's length; doubling leaves a capacity of 64 times a power of two.
    std::string text = "[extra]\n";
    int lines = 0;
    // The loop runs until the text reaches 1,048,576 bytes, which takes about 62,000 lines.
    while(text.size() < (1u << 20)) {
        text += "key" + std::to_string(lines) + " = value\n";
        lines++;
    }
    config_defaults(settings);
    config_reload_from(text);
    ASSERT_EQ(list_size(config_entries), lines);
    int capacity = list_capacity(config_entries);
    ASSERT_EQ(capacity % 64, 0);
    int steps = capacity / 64;
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992. About 62,000 entries fit a capacity of 65,536, which is 64 times 1024.
    EXPECT_EQ(steps & (steps - 1), 0) << "capacity " << capacity << " is not 64 doubled";
    // Doubling stops at the first size that fits, so the capacity stays below twice the entry
    // count; the extra 64 covers the initial block.
    EXPECT_LT(capacity, 2 * lines + 64);
    // The last key shows that the entries arrived in order up to the end of the file.
    EXPECT_STREQ(list_get(config_entries, lines - 1)->key, ("key" + std::to_string(lines - 1)).c_str());
}
