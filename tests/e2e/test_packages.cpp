// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian packages: cpack makes korvid and korvid-server from this build
// into a folder whose path has a space, dpkg -x lays both into a scratch
// root, and the programs run from there. Their file lists, control fields
// (dependencies from dpkg-shlibdeps, the server's conffile), the service unit
// and lintian are checked; a configure-only tree shows the Debian games
// layout keeping the desktop files where desktops look.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "common/child_process.h"
#include "common/loopback_config.h"
#include "common/shell_quote.h"
#include "common/x_server.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path build_dir = fs::path(KORVID_RUNTIME_DIR).parent_path();

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A command's standard output (bounded by timeout).
std::string output_of(const std::string& command, int seconds = 60) {
    std::string out;
    FILE* p = popen(("timeout " + std::to_string(seconds) + " " + command).c_str(), "r");
    if(!p)
        return out;
    char buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool have(const char* tool) {
    return shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for(std::string line; std::getline(in, line);)
        if(!line.empty())
            lines.push_back(line);
    return lines;
}

// The packages, made once per test process (each test runs in a process of
// its own) and laid into one root.
class DebianPackages : public testing::Test {
  protected:
    void SetUp() override {
        if(!KORVID_PACKAGE_TESTS)
            GTEST_SKIP() << "the packages are made and checked from the normal build";
        for(const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file"})
            if(!have(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
        work = fs::current_path() / "package test";
        fs::remove_all(work);
        fs::create_directories(work / "root");
        const fs::path log = work / "cpack.log";
        ASSERT_EQ(shell("cd " + test_shell_quote(build_dir.string()) + " && cpack -G DEB -B " +
                        test_shell_quote((work / "out").string()) + " >" + test_shell_quote(log.string()) + " 2>&1"),
                  0)
            << test_read_text(log.string());
        for(const auto& entry : fs::directory_iterator(work / "out")) {
            const std::string name = entry.path().filename().string();
            if(entry.path().extension() == ".deb")
                debs[name.substr(0, name.find('_'))] = entry.path();
        }
        ASSERT_EQ(debs.size(), 2U) << test_read_text(log.string());
        ASSERT_TRUE(debs.count("korvid") && debs.count("korvid-server"));
        for(const auto& [name, deb] : debs)
            ASSERT_EQ(
                shell("dpkg -x " + test_shell_quote(deb.string()) + " " + test_shell_quote((work / "root").string())),
                0)
                << name;
    }

    // The files and links of a package, as "usr/bin/korvid".
    std::set<std::string> files_of(const std::string& package) {
        std::set<std::string> files;
        for(const std::string& line : lines_of(output_of("dpkg-deb -c " + test_shell_quote(debs[package].string())))) {
            if(line[0] == 'd')
                continue;
            std::string path = line.substr(line.find("./") + 2);
            path = path.substr(0, path.find(" -> "));
            files.insert(path);
        }
        return files;
    }

    std::string field(const std::string& package, const std::string& name) {
        std::string value =
            output_of("dpkg-deb -f " + test_shell_quote(debs[package].string()) + " " + test_shell_quote(name));
        while(!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    fs::path work;
    std::map<std::string, fs::path> debs;
};

} // namespace

TEST_F(DebianPackages, EachPackageHoldsItsOwnFilesAndNoneOfTheOthers) {
    const std::set<std::string> client = files_of("korvid"), server = files_of("korvid-server");
    const char* client_files[] = {
        "usr/bin/korvid",
        "usr/libexec/korvid/korvid-map-view",
        "usr/share/korvid/png/splash.png",
        "usr/share/korvid/png/icon/32.png",
        "usr/share/korvid/kv6/playerhead.kv6",
        "usr/share/korvid/wav/jump.wav",
        "usr/share/korvid/fonts/Fixedsys.ttf",
        "usr/share/korvid/fonts/Terminal.ttf",
        "usr/share/applications/korvid.desktop",
        "usr/share/metainfo/org.korvid.Korvid.metainfo.xml",
        "usr/share/icons/hicolor/16x16/apps/korvid.png",
        "usr/share/icons/hicolor/32x32/apps/korvid.png",
        "usr/share/icons/hicolor/48x48/apps/korvid.png",
        "usr/share/icons/hicolor/64x64/apps/korvid.png",
        "usr/share/icons/hicolor/128x128/apps/korvid.png",
        "usr/share/icons/hicolor/256x256/apps/korvid.png",
        "usr/share/man/man6/korvid.6.gz",
        "usr/share/doc/korvid/copyright",
        "usr/share/doc/korvid/changelog.gz",
    };
    const char* server_files[] = {
        "usr/bin/korvid-server",
        "usr/bin/korvid-map",
        "usr/share/korvid/png/news.png",
        "usr/share/man/man6/korvid-server.6.gz",
        "usr/share/man/man1/korvid-map.1.gz",
        "usr/share/doc/korvid-server/server.ini.example",
        "usr/share/doc/korvid-server/copyright",
        "usr/share/doc/korvid-server/changelog.gz",
        "usr/lib/systemd/system/korvid-server.service",
        "etc/korvid/server.ini",
    };
    for(const char* f : client_files)
        EXPECT_TRUE(client.count(f)) << "korvid lacks " << f;
    for(const char* f : server_files)
        EXPECT_TRUE(server.count(f)) << "korvid-server lacks " << f;
    std::vector<std::string> both;
    std::set_intersection(client.begin(), client.end(), server.begin(), server.end(), std::back_inserter(both));
    EXPECT_EQ(both, std::vector<std::string>{}) << "files in both packages";
    for(const std::set<std::string>* files : {&client, &server})
        for(const std::string& f : *files) {
            EXPECT_TRUE(f.rfind("usr/", 0) == 0 || f.rfind("etc/", 0) == 0) << f;
            EXPECT_EQ(f.find("/local/"), std::string::npos) << f;
            EXPECT_NE(f, "usr/bin/korvid-map-view") << "an internal helper in the user's programs";
        }

    // The fonts are links to the system's font files, made relative, and the
    // package depends on the font packages.
    for(const char* font : {"usr/share/korvid/fonts/Fixedsys.ttf", "usr/share/korvid/fonts/Terminal.ttf"}) {
        const fs::path link = work / "root" / font;
        ASSERT_TRUE(fs::is_symlink(link)) << font;
        const fs::path target = fs::read_symlink(link);
        EXPECT_TRUE(target.is_relative()) << target;
        EXPECT_TRUE(fs::is_regular_file((fs::path("/usr/share/korvid/fonts") / target).lexically_normal())) << target;
    }
    // The unit's program and settings file are the package's own.
    const std::string unit = test_read_text((work / "root/usr/lib/systemd/system/korvid-server.service").string());
    for(const char* line :
        {"\nExecStart=/usr/bin/korvid-server --config /etc/korvid/server.ini\n", "\nDynamicUser=yes\n",
         "\nStateDirectory=korvid-server\n", "\nRestart=on-failure\n", "\nExecReload=/bin/kill -HUP $MAINPID\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    EXPECT_EQ(test_read_text((work / "root/etc/korvid/server.ini").string()),
              test_read_text(KORVID_SOURCE_DIR "/server.ini.example"));
}

TEST_F(DebianPackages, ControlFieldsNameTheLibrariesAndTheServerKeepsItsSettings) {
    const std::string client = field("korvid", "Depends"), server = field("korvid-server", "Depends");
    // dpkg-shlibdeps found what each program links.
    for(const char* lib :
        {"libc6", "libenet7", "libglfw3", "libopenal1", "libstb0", "fonts-terminus", "fonts-dejavu-core"})
        EXPECT_NE(client.find(lib), std::string::npos) << lib << " in " << client;
    for(const char* lib : {"libc6", "libenet7", "libmicrohttpd12"})
        EXPECT_NE(server.find(lib), std::string::npos) << lib << " in " << server;
    // The server package needs no display, GL or sound library.
    for(const char* lib : {"libglfw3", "libglew", "libopengl0", "libgl1", "libopenal1"})
        EXPECT_EQ(server.find(lib), std::string::npos) << lib << " in " << server;
    EXPECT_EQ(field("korvid", "Version"), field("korvid-server", "Version"));
    EXPECT_EQ(output_of("dpkg-deb --ctrl-tarfile " + test_shell_quote(debs["korvid-server"].string()) +
                        " | tar -xO ./conffiles"),
              "/etc/korvid/server.ini\n");
}

TEST_F(DebianPackages, TheProgramsRunFromTheUnpackedRoot) {
    const fs::path root = work / "root";
    const std::string client = test_shell_quote((root / "usr/bin/korvid").string());
    EXPECT_EQ(output_of("env -u DISPLAY -u WAYLAND_DISPLAY " + client + " --version"), "korvid 0.1.5\n");
    EXPECT_EQ(output_of("env -u DISPLAY -u WAYLAND_DISPLAY " + client + " --help").rfind("Usage: korvid", 0), 0U);
    EXPECT_EQ(output_of(test_shell_quote((root / "usr/bin/korvid-server").string()) + " --version"),
              "korvid-server v0.1.5\n");
    // korvid-map runs its viewer from the packaged helper folder (the
    // viewer's own complaint about its missing arguments shows it ran).
    const std::string view = output_of(test_shell_quote((root / "usr/bin/korvid-map").string()) + " view 2>&1");
    EXPECT_NE(view.find("view needs MAP.vxl and OUT.png"), std::string::npos) << view;

    // The server starts on the packaged settings, serves, and stops on SIGTERM.
    ChildProcess server;
    const fs::path state = work / "state";
    fs::create_directories(state);
    ASSERT_TRUE(server.start({(root / "usr/bin/korvid-server").string(), "--config",
                              (root / "etc/korvid/server.ini").string(), "--bind", "127.0.0.1", "--port", "0"},
                             state.string(), (work / "server.log").string(), {"STATE_DIRECTORY=" + state.string()}));
    EXPECT_TRUE(test_wait_until([&] { return server.output().find("listening on port") != std::string::npos; }, 30))
        << server.output();
    server.stop(SIGTERM);
    EXPECT_NE(server.output().find("stopping on signal"), std::string::npos) << server.output();
}

// The packaged client on a private X server: it finds its assets in the
// unpacked root's share/korvid (its fonts' links resolve there once the
// root has the system's font folder) and keeps its files under XDG folders.
TEST_F(DebianPackages, TheClientStartsFromTheUnpackedRoot) {
    if(!PrivateXServer::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path root = work / "root";
    fs::create_directory_symlink("/usr/share/fonts", root / "usr/share/fonts");
    const fs::path xdg = work / "xdg";
    fs::create_directories(xdg / "config/korvid");
    ASSERT_TRUE(loopback_config((xdg / "config/korvid/config.ini").string()));
    PrivateXServer x;
    ASSERT_TRUE(x.start(work.string(), "xvfb.log")) << "Xvfb did not start or answer";
    ChildProcess game;
    ASSERT_TRUE(game.start({(root / "usr/bin/korvid").string()}, work.string(), (work / "client.log").string(),
                           {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display, "HOME=" + work.string(),
                            "XDG_CONFIG_HOME=" + (xdg / "config").string(),
                            "XDG_STATE_HOME=" + (xdg / "state").string(), "XDG_CACHE_HOME=" + (xdg / "cache").string(),
                            "XDG_DATA_HOME=" + (xdg / "data").string(), "MESA_SHADER_CACHE_DISABLE=true"}));
    EXPECT_TRUE(test_wait_until(
        [&] { return game.output().find("cores enabled for chunk generation") != std::string::npos; }, 60.0))
        << game.output();
    EXPECT_TRUE(game.running()) << game.output();
    game.stop(SIGTERM);
    x.stop();
    const std::string out = game.output();
    EXPECT_NE(out.find("Assets from " + (root / "usr/share/korvid").string()), std::string::npos) << out;
    for(const char* complaint : {"failed to open", "Could not load", "could not load", "could not be read"})
        EXPECT_EQ(out.find(complaint), std::string::npos) << complaint << "\n" << out;
}

TEST_F(DebianPackages, LintianFindsNoError) {
    if(!have("lintian"))
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps.sh)";
    const fs::path log = work / "lintian.log";
    const int rc =
        shell("lintian --fail-on error --tag-display-limit 0 " + test_shell_quote(debs["korvid"].string()) + " " +
              test_shell_quote(debs["korvid-server"].string()) + " >" + test_shell_quote(log.string()) + " 2>&1");
    EXPECT_EQ(rc, 0) << test_read_text(log.string());
    const std::string report = test_read_text(log.string());
    EXPECT_EQ(report.find("\nE: "), std::string::npos) << report;
    EXPECT_NE(report.rfind("E: ", 0), 0U) << report;
}

TEST_F(DebianPackages, DesktopEntryAndMetainfoValidate) {
    const fs::path root = work / "root/usr/share";
    if(have("desktop-file-validate")) {
        EXPECT_EQ(shell("desktop-file-validate " + test_shell_quote((root / "applications/korvid.desktop").string())),
                  0);
    }
    if(!have("appstreamcli"))
        GTEST_SKIP() << "appstreamcli is not installed (scripts/install-deps.sh)";
    const fs::path metainfo = root / "metainfo/org.korvid.Korvid.metainfo.xml";
    const fs::path log = work / "appstream.log";
    EXPECT_EQ(shell("appstreamcli validate --no-net " + test_shell_quote(metainfo.string()) + " >" +
                    test_shell_quote(log.string()) + " 2>&1"),
              0)
        << test_read_text(log.string());
    const std::string xml = test_read_text(metainfo.string());
    EXPECT_NE(xml.find("<release version=\"0.1.5\""), std::string::npos);
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">korvid.desktop</launchable>"), std::string::npos);
}

// A Debian games layout moves the programs and the game data, not the files
// desktops and man read: configured (not built) in a tree of its own, its
// install script names each destination.
TEST(GamesLayout, DesktopFilesStayWhereDesktopsLook) {
    if(!KORVID_PACKAGE_TESTS)
        GTEST_SKIP() << "the install layout is checked from the normal build";
    const fs::path tree = fs::current_path() / "games layout";
    fs::remove_all(tree);
    const fs::path log = tree.string() + ".log";
    ASSERT_EQ(shell("cmake -S " + test_shell_quote(KORVID_SOURCE_DIR) + " -B " + test_shell_quote(tree.string()) +
                    " -G Ninja -DKORVID_TESTS=OFF -DKORVID_BENCH=OFF -DCMAKE_INSTALL_BINDIR=games"
                    " -DCMAKE_INSTALL_DATADIR=share/games >" +
                    test_shell_quote(log.string()) + " 2>&1"),
              0)
        << test_read_text(log.string());
    const std::string script = test_read_text((tree / "cmake_install.cmake").string());
    struct Case {
        const char* destination;
        const char* what;
    };
    const Case cases[] = {
        {"${CMAKE_INSTALL_PREFIX}/games\"", "the programs"},
        {"${CMAKE_INSTALL_PREFIX}/share/games/korvid\"", "the game data"},
        {"${CMAKE_INSTALL_PREFIX}/share/applications\"", "the desktop entry"},
        {"${CMAKE_INSTALL_PREFIX}/share/metainfo\"", "the metainfo"},
        {"${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/48x48/apps\"", "the icons"},
        {"${CMAKE_INSTALL_PREFIX}/share/man/man6\"", "the manual pages"},
    };
    for(const Case& c : cases)
        EXPECT_NE(script.find(c.destination), std::string::npos) << c.what;
    for(const char* misplaced : {"share/games/applications", "share/games/icons", "share/games/metainfo"})
        EXPECT_EQ(script.find(misplaced), std::string::npos) << misplaced;
    // Debian files what lies in /usr/games as games.
    EXPECT_NE(test_read_text((tree / "CPackConfig.cmake").string()).find("set(CPACK_DEBIAN_PACKAGE_SECTION \"games\")"),
              std::string::npos);
    fs::remove_all(tree);
}
