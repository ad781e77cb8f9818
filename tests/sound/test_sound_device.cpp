// SPDX-License-Identifier: GPL-3.0-or-later
// The output device's life at the edges: a machine without a sound card
// (the sound library's complaints end up in one WARN of our log, none on the
// terminal) and closing the device (a wave-backend recording carries its
// real sizes afterwards).
#include "base/log.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t u32_at(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The folder of the test, the same in the re-started process of a death test
// (which works in a folder of its own).
std::string test_dir() {
    if(!getenv("SOUND_DEVICE_TEST_DIR"))
        setenv("SOUND_DEVICE_TEST_DIR", std::filesystem::current_path().c_str(), 1);
    return getenv("SOUND_DEVICE_TEST_DIR");
}

} // namespace

// OpenAL Soft reads its settings when the process first calls it, so each
// case runs in a fresh test process (a death test that ends with status 0).
TEST(SoundDevice, WithoutASoundCardTheLibraryLinesBecomeOneWarn) {
    if(std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has sound devices: ALSA finds a card";
    const std::string dir = test_dir();
    const std::string terminal = dir + "/terminal.txt", log_path = dir + "/nocard.log";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "alsa", 1); // the backend that looks for a card
            unsetenv("ALSOFT_LOGLEVEL");
            unsetenv("ALSOFT_CONF");
            const int fd = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            log_open_file(log_path.c_str());
            SoundSystem sys;
            sound_open(sys, 10);
            std::_Exit(sound_enabled(sys) ? 3 : 0);
        },
        testing::ExitedWithCode(0), "");
    const std::string seen = slurp(terminal), log = slurp(log_path);
    EXPECT_EQ(seen.find("ALSA lib"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("AL lib"), std::string::npos) << seen;
    size_t warn = log.find("WARN");
    ASSERT_NE(warn, std::string::npos) << log;
    EXPECT_EQ(log.find("WARN", warn + 1), std::string::npos) << "one line\n" << log;
    EXPECT_NE(log.find("Could not open sound device! Sound is off; the sound library said: "), std::string::npos)
        << log;
    EXPECT_NE(log.find("cannot find card"), std::string::npos) << log;
}

TEST(SoundDevice, ClosingTheDeviceLeavesARecordingWithItsRealSizes) {
    const std::string dir = test_dir();
    const std::string wav = dir + "/closed.wav", conf = dir + "/closed.conf";
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << wav << "\n";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", conf.c_str(), 1);
            setenv("ALSOFT_DRIVERS", "wave", 1);
            SoundSystem sys;
            sound_open(sys, 10);
            if(!sound_enabled(sys))
                std::_Exit(3);
            usleep(200 * 1000); // the mixer writes some silence
            sound_close(sys);
            std::_Exit(0); // as the client leaves: no destructors
        },
        testing::ExitedWithCode(0), "");
    const std::string bytes = slurp(wav);
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8) << "the RIFF size";
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(u32_at(bytes, data + 4), bytes.size() - data - 8) << "the data size";
}
