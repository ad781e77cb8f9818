// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program flows of the client binary: "--help" (before any window), a failing address,
// config.ini creation, and the real window driven by xdotool on a private
// virtual X server (F5 screenshots, F11 full screen and back).
#include <gtest/gtest.h>
#include <lodepng.h>

#include "common/child_process.h"
#include "common/loopback_config.h"
#include "common/x_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const client = KORVID_RUNTIME_DIR "/korvid";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh working directory with the runtime's asset folders linked in and a
// config.ini that keeps LAN discovery on loopback (without one when the test
// is about the client creating it: such a run goes into an empty network).
fs::path game_dir(const std::string& name, bool with_config = true) {
    fs::path dir = fs::current_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for(const char* assets : {"kv6", "png", "wav", "fonts"})
        fs::create_directory_symlink(fs::path(KORVID_RUNTIME_DIR) / assets, dir / assets);
    if(with_config && !loopback_config((dir / "config.ini").string()))
        ADD_FAILURE() << "could not point LAN discovery at loopback";
    return dir;
}

// A client without a config.ini sends its discovery datagram to the default
// broadcast address: such a run gets a network namespace of its own with
// nothing but a loopback device that is down, so nothing leaves the process.
bool have_empty_network() {
    return system("unshare -n true >/dev/null 2>&1") == 0;
}

// Starts argv in `dir` with stdin from /dev/null and both outputs into `log`,
// on `display` when one is given, with OpenAL Soft's null backend.
bool spawn(ChildProcess& child, const std::vector<std::string>& argv, const fs::path& dir, const fs::path& log,
           const std::string& display = "") {
    std::vector<std::string> env = {"ALSOFT_DRIVERS=null"};
    if(!display.empty())
        env.push_back("DISPLAY=" + display);
    return child.start(argv, dir.string(), log.string(), env);
}

// Runs a short helper command (bounded by `timeout`) and returns its output.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if(!p)
        return out;
    char buf[256];
    while(fgets(buf, sizeof(buf), p))
        out += buf;
    pclose(p);
    while(!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::vector<std::string> log_lines(const fs::path& dir) {
    std::vector<std::string> lines;
    for(const auto& entry : fs::directory_iterator(dir / "logs")) {
        std::istringstream in(slurp(entry.path()));
        for(std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

// Index of the first line containing `text` at or after `from`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for(size_t i = static_cast<size_t>(from); i < lines.size(); i++)
        if(lines[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

bool have_display() {
    return getenv("DISPLAY") != nullptr;
}

} // namespace

// Starts the client with no display at all, so that any window it tried to
// open would fail the run.
bool spawn_headless(ChildProcess& child, const std::vector<std::string>& argv, const fs::path& dir,
                    const fs::path& log) {
    return child.start(argv, dir.string(), log.string(), {"ALSOFT_DRIVERS=null", "DISPLAY=", "WAYLAND_DISPLAY="});
}

TEST(ClientFlows, HelpPrintsUsageAndCreatesNothingWhileAStartSetsUpConfigBeforeAnyWindow) {
    if(!have_empty_network())
        GTEST_SKIP() << "no network namespace for a client without config.ini (unshare -n)";
    fs::path dir = game_dir("help", false);
    ChildProcess help;
    ASSERT_TRUE(spawn_headless(help, {"/usr/bin/unshare", "-n", "--", client, "--help"}, dir, dir / "out.txt"));
    ASSERT_EQ(help.wait_exit(30), 0) << slurp(dir / "out.txt");
    std::string console = slurp(dir / "out.txt");
    EXPECT_NE(console.find("Usage: korvid                     [server browser]\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  -v, --version  show the version and exit\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("INFO  main.cpp:"), std::string::npos) << "nothing logged: " << console;
    for(const char* made : {"logs", "cache", "screenshots", "vxl", "config.ini"})
        EXPECT_FALSE(fs::exists(dir / made)) << made << " made by --help";

    // A start with no display sets up the files, then fails at the window.
    ChildProcess start;
    ASSERT_TRUE(spawn_headless(start, {"/usr/bin/unshare", "-n", "--", client}, dir, dir / "start.txt"));
    ASSERT_NE(start.wait_exit(30), 0) << slurp(dir / "start.txt");
    // The dated log file holds the start-up lines in order, in the file format.
    char name[32];
    time_t now = time(nullptr);
    strftime(name, sizeof(name), "logs/%m-%d-%Y.log", localtime(&now));
    ASSERT_TRUE(fs::exists(dir / name)) << name;
    auto lines = log_lines(dir);
    int started = find_line(lines, "Game started!");
    ASSERT_GE(started, 0);
    EXPECT_TRUE(std::regex_match(lines[static_cast<size_t>(started)],
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  main\.cpp:\d+: Game started!)")))
        << lines[static_cast<size_t>(started)];
    EXPECT_GT(find_line(lines, "config.ini", started), started);
    EXPECT_EQ(find_line(lines, ": Vendor: "), -1) << "no window nor GL context was made";

    for(const char* made : {"logs", "cache", "screenshots", "vxl"})
        EXPECT_TRUE(fs::is_directory(dir / made)) << made;
    std::string config = slurp(dir / "config.ini");
    EXPECT_EQ(config.rfind("\r\n[client]\r\nname                           = DEV_CLIENT\r\n", 0), 0U) << config;
    EXPECT_NE(config.find("\r\n[controls]\r\ncube_color_down "), std::string::npos);
    EXPECT_NE(config.find("save_map                       = 298\r\n"), std::string::npos);

    // A second start keeps the file as it is (the configuration is not saved on exit).
    std::string custom = "\r\n[client]\r\nxres = 640\r\nlan_address = 127.0.0.1\r\n[extra]\r\nfoo = bar\r\n";
    std::ofstream(dir / "config.ini", std::ios::binary) << custom;
    ChildProcess again;
    ASSERT_TRUE(spawn_headless(again, {client}, dir, dir / "out2.txt"));
    ASSERT_NE(again.wait_exit(30), -1);
    EXPECT_EQ(slurp(dir / "config.ini"), custom);
}

TEST(ClientFlows, AddressWithoutSchemeFailsWithStatusOne) {
    if(!have_display())
        GTEST_SKIP() << "no X display";
    fs::path dir = game_dir("badaddress");
    ChildProcess game;
    ASSERT_TRUE(spawn(game, {client, "-127.0.0.1:32887"}, dir, dir / "out.txt"));
    EXPECT_EQ(game.wait_exit(30), 1);
    auto lines = log_lines(dir);
    EXPECT_GE(find_line(lines, "ERROR main.cpp"), 0);
    EXPECT_GE(find_line(lines, "Error: Connection failed (use --help for instructions)"), 0);
}

TEST(ClientFlows, LeavingClosesTheSoundDeviceSoARecordingKeepsItsSizes) {
    // A full start-up with OpenAL Soft's wave backend, then the way out of a
    // failed connection (through the exit handler, like closing the window):
    // the recording's RIFF and data sizes are the real ones, not 0xFFFFFFFF.
    if(!have_display())
        GTEST_SKIP() << "no X display";
    fs::path dir = game_dir("soundexit");
    const fs::path wav = dir / "mix.wav", conf = dir / "alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << wav.string() << "\n";
    ChildProcess game;
    ASSERT_TRUE(game.start({client, "-127.0.0.1:32887"}, dir.string(), (dir / "out.txt").string(),
                           {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string()}));
    EXPECT_EQ(game.wait_exit(30), 1) << slurp(dir / "out.txt");
    const std::string bytes = slurp(wav);
    ASSERT_GT(bytes.size(), 44u) << slurp(dir / "out.txt");
    auto u32_at = [&](size_t at) {
        uint32_t v = 0;
        for(int i = 3; i >= 0; i--)
            v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(4), bytes.size() - 8) << "the RIFF size";
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(u32_at(data + 4), bytes.size() - data - 8) << "the data size";
}

// The window on a private X server, so that no other test's window takes the
// keyboard focus or the screen.
class ClientWindow : public testing::Test {
  protected:
    void SetUp() override {
        if(system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "Xvfb or xdotool missing";
        ASSERT_TRUE(x.start(fs::current_path().string(), "xvfb_window.log")) << "Xvfb did not start or answer";
        display = x.display;
    }
    void TearDown() override {
        game.stop(SIGTERM);
        x.stop();
    }
    std::string xdotool(const std::string& args) { return run("env DISPLAY=" + display + " xdotool " + args); }

    // Presses F5 and returns the size of the new screenshot (0 x 0 if none came).
    std::pair<unsigned, unsigned> screenshot(const fs::path& dir) {
        // Screenshots are named by the second: wait for a fresh one.
        time_t start = time(nullptr);
        while(time(nullptr) == start)
            std::this_thread::sleep_for(20ms);
        std::string path = (dir / "screenshots" / (std::to_string(time(nullptr)) + ".png")).string();
        xdotool("key F5");
        auto end = std::chrono::steady_clock::now() + 10s;
        unsigned w = 0, h = 0;
        while(std::chrono::steady_clock::now() < end) {
            std::vector<unsigned char> image;
            if(fs::exists(path) && lodepng::decode(image, w, h, path) == 0)
                return {w, h};
            std::this_thread::sleep_for(50ms);
        }
        return {0, 0};
    }

    // Waits until the window reports this geometry; returns the last one seen.
    std::string wait_geometry(const std::string& window, const std::string& size) {
        std::string seen;
        auto end = std::chrono::steady_clock::now() + 10s;
        while(std::chrono::steady_clock::now() < end) {
            seen = xdotool("getwindowgeometry " + window);
            if(seen.find("Geometry: " + size) != std::string::npos)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }

    PrivateXServer x;
    ChildProcess game;
    std::string display;
};

TEST_F(ClientWindow, F5ScreenshotsAndF11FullscreenAndBack) {
    fs::path dir = game_dir("window");
    ASSERT_TRUE(spawn(game, {client}, dir, dir / "out.txt", display));
    std::string window = xdotool("search --sync --name \"Korvid v0.1.5\"");
    ASSERT_FALSE(window.empty()) << slurp(dir / "out.txt");
    window = window.substr(0, window.find('\n'));
    xdotool("windowfocus --sync " + window);

    EXPECT_NE(wait_geometry(window, "800x600").find("800x600"), std::string::npos);
    EXPECT_EQ(screenshot(dir), std::make_pair(800U, 600U));

    // Full screen at the monitor's size: the screenshot follows settings, which
    // follow the framebuffer-size callback.
    xdotool("key F11");
    EXPECT_NE(wait_geometry(window, "1280x1024").find("1280x1024"), std::string::npos);
    xdotool("windowfocus --sync " + window);
    EXPECT_EQ(screenshot(dir), std::make_pair(1280U, 1024U));

    xdotool("key F11");
    EXPECT_NE(wait_geometry(window, "800x600").find("800x600"), std::string::npos);
    xdotool("windowfocus --sync " + window);
    EXPECT_EQ(screenshot(dir), std::make_pair(800U, 600U));

    // F9 saves the map as "vxl/<time>.vxl".
    xdotool("key F9");
    auto end = std::chrono::steady_clock::now() + 10s;
    fs::path saved;
    while(saved.empty() && std::chrono::steady_clock::now() < end) {
        for(const auto& entry : fs::directory_iterator(dir / "vxl"))
            if(std::regex_match(entry.path().filename().string(), std::regex(R"(\d+\.vxl)")))
                saved = entry.path();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(saved.empty());
    EXPECT_GT(fs::file_size(saved), 512U * 512U * 4U) << "every column of the flat map is written";

    auto lines = log_lines(dir);
    // The lines name where the files really are.
    EXPECT_GE(find_line(lines, "Saved map as " + fs::absolute(saved).lexically_normal().string()), 0);
    const std::string shot_line = "Saved screenshot as " + (dir / "screenshots").lexically_normal().string() + "/";
    int shots = 0;
    for(const std::string& line : lines)
        if(line.find(shot_line) != std::string::npos && std::regex_search(line, std::regex(R"(/\d+\.png$)")))
            shots++;
    EXPECT_EQ(shots, 3);
    EXPECT_TRUE(game.running()) << "the client still runs";
}
