// SPDX-License-Identifier: GPL-3.0-or-later
// The installed game: `cmake --install` of this build into a fresh prefix
// (whose path has a space), then the installed client started from another
// folder on a private X server with the XDG base directories pointed into the
// test's folder. It must find its assets in <prefix>/share/korvid, write
// nothing where it was started, keep its files under the XDG folders and
// give its window the class "korvid".
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/wait.h>

#include "common/child_process.h"
#include "common/loopback_config.h"
#include "common/x_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/shell_quote.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path build_dir = fs::path(KORVID_RUNTIME_DIR).parent_path();

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A helper command's output (bounded by timeout), trailing blanks dropped.
std::string output_of(const std::string& command) {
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

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for(auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
        it.increment(ec))
        found.push_back(fs::relative(it->path(), dir).string());
    return found;
}

class InstalledGame : public testing::Test {
  protected:
    void SetUp() override {
        root = fs::current_path() / "install test";
        fs::remove_all(root);
        prefix = root / "pre fix";
        xdg = root / "xdg";
        home = root / "home";
        work = root / "elsewhere";
        for(const fs::path& dir : {prefix, xdg / "config/korvid", home, work})
            fs::create_directories(dir);
        const int rc = shell("cmake --install " + test_shell_quote(build_dir.string()) + " --prefix " +
                             test_shell_quote(prefix.string()) + " >" +
                             test_shell_quote((root / "install.log").string()) + " 2>&1");
        ASSERT_EQ(rc, 0) << test_read_text((root / "install.log").string());
    }
    fs::path root, prefix, xdg, home, work;
};

} // namespace

TEST_F(InstalledGame, LaysOutProgramsAssetsDesktopEntryIconsManualsAndLicence) {
    for(const char* file : {"bin/korvid",
                            "bin/korvid-server",
                            "bin/korvid-map",
                            "libexec/korvid/korvid-map-view",
                            "share/korvid/png/splash.png",
                            "share/korvid/png/ui/flags.png",
                            "share/korvid/png/icon/16.png",
                            "share/korvid/png/news.png",
                            "share/korvid/kv6/playerhead.kv6",
                            "share/korvid/wav/jump.wav",
                            "share/korvid/fonts/Fixedsys.ttf",
                            "share/korvid/fonts/Terminal.ttf",
                            "share/applications/korvid.desktop",
                            "share/metainfo/org.korvid.Korvid.metainfo.xml",
                            "share/man/man6/korvid.6.gz",
                            "share/man/man6/korvid-server.6.gz",
                            "share/man/man1/korvid-map.1.gz",
                            "share/doc/korvid/copyright",
                            "share/doc/korvid-server/copyright",
                            "share/doc/korvid-server/server.ini.example",
                            "etc/korvid/server.ini",
                            "lib/systemd/system/korvid-server.service"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    for(const char* program : {"bin/korvid", "bin/korvid-server", "bin/korvid-map", "libexec/korvid/korvid-map-view"})
        EXPECT_TRUE((fs::status(prefix / program).permissions() & fs::perms::owner_exec) != fs::perms::none) << program;
    // An internal helper is no program of the user's.
    EXPECT_FALSE(fs::exists(prefix / "bin/korvid-map-view"));
    // The fonts are the system's own files, linked.
    for(const char* font : {"share/korvid/fonts/Fixedsys.ttf", "share/korvid/fonts/Terminal.ttf"})
        EXPECT_TRUE(fs::is_symlink(prefix / font)) << font;

    // The icons are the generator's pictures at the theme sizes.
    for(unsigned size : {16U, 32U, 48U, 64U, 128U, 256U}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        std::vector<unsigned char> icon;
        unsigned w = 0, h = 0;
        EXPECT_EQ(lodepng::decode(icon, w, h, (prefix / ("share/icons/hicolor/" + dim + "/apps/korvid.png")).string()),
                  0U)
            << dim;
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
    }
    const std::string desktop = test_read_text((prefix / "share/applications/korvid.desktop").string());
    for(const char* line :
        {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=korvid %u\n", "\nIcon=korvid\n",
         "\nCategories=Game;ActionGame;\n", "\nStartupWMClass=korvid\n", "\nMimeType=x-scheme-handler/zev;\n"})
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    if(shell("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
        EXPECT_EQ(
            shell("desktop-file-validate " + test_shell_quote((prefix / "share/applications/korvid.desktop").string())),
            0);
    }

    // The installed korvid-map finds korvid-map-view in the helper folder: the
    // viewer's own complaint about its missing files shows it ran.
    const fs::path view_out = root / "view.txt";
    EXPECT_EQ(shell(test_shell_quote((prefix / "bin/korvid-map").string()) + " view >" +
                    test_shell_quote(view_out.string()) + " 2>&1"),
              2);
    const std::string view = test_read_text(view_out.string());
    EXPECT_NE(view.find("view needs MAP.vxl and OUT.png"), std::string::npos) << view;
    EXPECT_EQ(output_of(test_shell_quote((prefix / "bin/korvid-map").string()) + " --version"), "korvid-map 0.1.5");
}

TEST_F(InstalledGame, ClientStartedElsewhereKeepsItsFilesUnderTheXdgFolders) {
    if(!PrivateXServer::available() || shell("command -v xdotool >/dev/null && command -v xprop >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb, xdotool or xprop missing";
    PrivateXServer x;
    ASSERT_TRUE(x.start(root.string(), "xvfb.log")) << "Xvfb did not start or answer";
    // LAN discovery stays on loopback: the settings file is there before the first start.
    ASSERT_TRUE(loopback_config((xdg / "config/korvid/config.ini").string()));

    ChildProcess game;
    const fs::path console = root / "console.txt";
    ASSERT_TRUE(
        game.start({(prefix / "bin/korvid").string()}, work.string(), console.string(),
                   {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display, "HOME=" + home.string(),
                    "XDG_CONFIG_HOME=" + (xdg / "config").string(), "XDG_STATE_HOME=" + (xdg / "state").string(),
                    "XDG_CACHE_HOME=" + (xdg / "cache").string(), "XDG_DATA_HOME=" + (xdg / "data").string(),
                    // The GL driver's own shader cache is not the game's to place.
                    "MESA_SHADER_CACHE_DISABLE=true"}));
    auto xdotool = [&](const std::string& args) { return output_of("env DISPLAY=" + x.display + " xdotool " + args); };

    // The server browser is up once the last start-up step has logged.
    const fs::path logs = xdg / "state/korvid/logs";
    const bool started = test_wait_until(
        [&] { return game.output().find("cores enabled for chunk generation") != std::string::npos; }, 60.0);
    ASSERT_TRUE(started) << game.output();
    std::string window = xdotool("search --sync --name \"Korvid v0.1.5\"");
    ASSERT_FALSE(window.empty()) << game.output();
    window = window.substr(0, window.find('\n'));
    EXPECT_EQ(output_of("env DISPLAY=" + x.display + " xprop -id " + window + " WM_CLASS"),
              "WM_CLASS(STRING) = \"korvid\", \"korvid\"");
    // The window carries the program icon at 16, 32 and 48 pixels.
    const std::string icon = output_of("env DISPLAY=" + x.display + " xprop -id " + window + " _NET_WM_ICON");
    for(const char* size : {"Icon (16 x 16):", "Icon (32 x 32):", "Icon (48 x 48):"})
        EXPECT_NE(icon.find(size), std::string::npos) << size << "\n" << icon.substr(0, 300);

    // A screenshot goes into the data folder.
    xdotool("windowfocus --sync " + window);
    xdotool("key F5");
    const fs::path shots = xdg / "data/korvid/screenshots";
    EXPECT_TRUE(test_wait_until(
        [&] {
            std::error_code ec;
            return fs::is_directory(shots) && !fs::is_empty(shots, ec);
        },
        20.0))
        << game.output();
    EXPECT_TRUE(game.running()) << game.output();
    game.stop(SIGTERM);

    const std::string out = game.output();
    EXPECT_NE(out.find("Assets from " + (prefix / "share/korvid").string() + "; settings in " +
                       (xdg / "config/korvid/config.ini").string()),
              std::string::npos)
        << out;
    // Every asset was found: no file went missing on the way.
    for(const char* complaint : {"failed to open", "Could not load", "could not load"})
        EXPECT_EQ(out.find(complaint), std::string::npos) << complaint << "\n" << out;

    EXPECT_EQ(files_below(work), std::vector<std::string>{}) << "the client wrote where it was started";
    EXPECT_EQ(files_below(home), std::vector<std::string>{}) << "the XDG variables were not followed";
    EXPECT_TRUE(fs::is_regular_file(xdg / "config/korvid/config.ini"));
    EXPECT_NE(test_read_text((xdg / "config/korvid/config.ini").string()).find("127.0.0.1"), std::string::npos);
    std::vector<std::string> log_files = files_below(logs);
    ASSERT_EQ(log_files.size(), 1U);
    EXPECT_NE(test_read_text((logs / log_files[0]).string()).find("Game started!"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(xdg / "cache/korvid"));
    EXPECT_TRUE(fs::is_directory(xdg / "data/korvid/vxl"));
    // The install itself is left as it was: no user file went into it.
    EXPECT_FALSE(fs::exists(prefix / "share/korvid/config.ini"));
    EXPECT_FALSE(fs::exists(prefix / "share/korvid/logs"));
    x.stop();
}
