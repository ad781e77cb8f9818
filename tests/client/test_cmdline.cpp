// SPDX-License-Identifier: GPL-3.0-or-later
// The client's command line (what each argument vector asks for) and the
// choice of the user's folders for a client beside the build or installed
// under a prefix, on folders laid out here.
#include <gtest/gtest.h>

#include "client/cmdline.h"
#include "client/userdirs.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

CommandLine parse(std::vector<std::string> words) {
    std::vector<char*> argv;
    for(std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return cmdline_parse(static_cast<int>(words.size()), argv.data());
}

} // namespace

TEST(ClientCommandLine, EachArgumentVectorAsksForOneThing) {
    struct Case {
        std::vector<std::string> argv;
        CommandLineAction action;
        const char* address; // nullptr: no address
        const char* error;   // text the error names, or ""
    };
    const Case cases[] = {
        {{"korvid"}, CommandLineAction::Play, nullptr, ""},
        {{"korvid", "-zev://127.0.0.1:32887"}, CommandLineAction::Play, "zev://127.0.0.1:32887", ""},
        // Only the first argument is looked at in the address form, whatever follows.
        {{"korvid", "xzev://1.2.3.4:5", "--bogus"}, CommandLineAction::Play, "zev://1.2.3.4:5", ""},
        // A link as a desktop hands it over.
        {{"korvid", "zev://10.0.0.7:32887"}, CommandLineAction::Play, "zev://10.0.0.7:32887", ""},
        {{"korvid", "-127.0.0.1:32887"}, CommandLineAction::Play, "127.0.0.1:32887", ""},
        // Neither an option nor an address.
        {{"korvid", ""}, CommandLineAction::UsageError, nullptr, "'' is neither an option nor a server address"},
        {{"korvid", "play"},
         CommandLineAction::UsageError,
         nullptr,
         "'play' is neither an option nor a server address"},
        {{"korvid", "-"}, CommandLineAction::UsageError, nullptr, "'-' is neither an option nor a server address"},
        {{"korvid", "-x"}, CommandLineAction::UsageError, nullptr, "unknown option '-x'"},
        {{"korvid", "--help"}, CommandLineAction::Help, nullptr, ""},
        {{"korvid", "-h"}, CommandLineAction::Help, nullptr, ""},
        {{"korvid", "--version"}, CommandLineAction::Version, nullptr, ""},
        {{"korvid", "-v"}, CommandLineAction::Version, nullptr, ""},
        {{"korvid", "-v", "-h"}, CommandLineAction::Version, nullptr, ""},
        {{"korvid", "--help", "--version"}, CommandLineAction::Help, nullptr, ""},
        {{"korvid", "--version", "--help"}, CommandLineAction::Version, nullptr, ""},
        {{"korvid", "--"}, CommandLineAction::Play, nullptr, ""},
        {{"korvid", "--bogus"}, CommandLineAction::UsageError, nullptr, "unknown option '--bogus'"},
        {{"korvid", "--bogus=1"}, CommandLineAction::UsageError, nullptr, "unknown option '--bogus'"},
        {{"korvid", "--help=yes"}, CommandLineAction::UsageError, nullptr, "option '--help' takes no value"},
        {{"korvid", "--version", "-x"}, CommandLineAction::UsageError, nullptr, "unknown option '-x'"},
        {{"korvid", "--help", "extra"}, CommandLineAction::UsageError, nullptr, "unexpected argument 'extra'"},
    };
    // Twice over: getopt_long's scan state must not leak from one parse into the next.
    for(int round = 0; round < 2; round++) {
        for(const Case& c : cases) {
            std::string shown;
            for(const std::string& w : c.argv)
                shown += "[" + w + "]";
            SCOPED_TRACE(shown);
            const CommandLine line = parse(c.argv);
            EXPECT_EQ(line.action, c.action);
            EXPECT_EQ(line.has_address, c.address != nullptr);
            if(c.address) {
                EXPECT_EQ(line.address, c.address);
            }
            EXPECT_EQ(line.error, c.error);
        }
    }
}

TEST(ClientCommandLine, HelpAndVersionTexts) {
    EXPECT_EQ(cmdline_version_text(), "korvid 0.1.5\n");
    const std::string usage = cmdline_usage_text();
    for(const char* part : {"Usage: korvid ", "-zev://<ip>:<port>", "-h, --help", "-v, --version"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    EXPECT_EQ(usage.back(), '\n');
}

class UserFolders : public testing::Test {
  protected:
    void SetUp() override {
        root = fs::current_path() / "layouts";
        fs::remove_all(root);
        // A build's runtime folder: the program beside its assets.
        fs::create_directories(root / "build/runtime/fonts");
        // An installed prefix: bin/ without assets, share/korvid with them.
        fs::create_directories(root / "prefix/bin");
        fs::create_directories(root / "prefix/share/korvid/fonts");
        // A program alone, with no assets anywhere near.
        fs::create_directories(root / "alone/bin");
    }
    UserDirs choose(const std::string& program_dir, const std::string& home = "/home/p",
                    const std::string& cwd = "/work/here") {
        return userdirs_choose(
            program_dir,
            [&](const char* name) -> const char* {
                auto it = env.find(name);
                return it == env.end() ? nullptr : it->second.c_str();
            },
            home, cwd);
    }
    fs::path root;
    std::map<std::string, std::string> env;
};

TEST_F(UserFolders, BesideTheBuildOrWithoutInstalledAssetsEverythingStaysRelative) {
    const std::string runtime = (root / "build/runtime").string();
    struct Case {
        std::string program_dir, cwd;
        std::string asset_dir; // where the client works; empty: where it was started
    };
    const Case cases[] = {
        // Started in a folder with assets (build/runtime itself, a test's folder): stays there.
        {runtime, runtime, ""},
        // Started anywhere else: works in build/runtime, so the starting folder gets nothing.
        {runtime, (root / "prefix").string(), runtime},
        // No assets anywhere: today's relative layout where it was started.
        {(root / "alone/bin").string(), (root / "prefix").string(), ""},
        {"", runtime, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.program_dir + " started in " + c.cwd);
        env = {{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/q"}};
        const UserDirs d = choose(c.program_dir, "/home/p", c.cwd);
        EXPECT_FALSE(d.installed);
        EXPECT_EQ(d.asset_dir, c.asset_dir);
        EXPECT_EQ(d.config_file, "config.ini");
        EXPECT_EQ(userdirs_folders(d), (std::vector<std::string>{"logs", "cache", "screenshots", "vxl"}));
        EXPECT_EQ(userdirs_path(d.config_dir, "config.ini"), "config.ini");
        EXPECT_EQ(userdirs_path(d.screenshot_dir, "1.png"), "screenshots/1.png");
    }
}

TEST_F(UserFolders, InstalledFollowsTheXdgVariablesAndTheirDefaults) {
    const std::string bin = (root / "prefix/bin").string();
    const std::string share = (root / "prefix/share/korvid").string();
    struct Case {
        std::map<std::string, std::string> env;
        const char* config;
        const char* logs;
        const char* cache;
        const char* screenshots;
        const char* maps;
    };
    const Case cases[] = {
        {{{"HOME", "/home/q"}},
         "/home/q/.config/korvid/config.ini",
         "/home/q/.local/state/korvid/logs",
         "/home/q/.cache/korvid",
         "/home/q/.local/share/korvid/screenshots",
         "/home/q/.local/share/korvid/vxl"},
        {{{"HOME", "/home/q"},
          {"XDG_CONFIG_HOME", "/x/c"},
          {"XDG_STATE_HOME", "/x/s"},
          {"XDG_CACHE_HOME", "/x/k"},
          {"XDG_DATA_HOME", "/x/d"}},
         "/x/c/korvid/config.ini",
         "/x/s/korvid/logs",
         "/x/k/korvid",
         "/x/d/korvid/screenshots",
         "/x/d/korvid/vxl"},
        // Relative or empty XDG values are ignored, as the base directory rules say.
        {{{"HOME", "/home/q"}, {"XDG_CONFIG_HOME", "rel/c"}, {"XDG_DATA_HOME", ""}},
         "/home/q/.config/korvid/config.ini",
         "/home/q/.local/state/korvid/logs",
         "/home/q/.cache/korvid",
         "/home/q/.local/share/korvid/screenshots",
         "/home/q/.local/share/korvid/vxl"},
        // Without HOME: the password database's home.
        {{},
         "/home/p/.config/korvid/config.ini",
         "/home/p/.local/state/korvid/logs",
         "/home/p/.cache/korvid",
         "/home/p/.local/share/korvid/screenshots",
         "/home/p/.local/share/korvid/vxl"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.config);
        env = c.env;
        const UserDirs d = choose(bin);
        EXPECT_TRUE(d.installed);
        EXPECT_EQ(d.asset_dir, share);
        EXPECT_EQ(d.config_file, c.config);
        EXPECT_EQ(d.config_dir + "/config.ini", c.config);
        EXPECT_EQ(d.log_dir, c.logs);
        EXPECT_EQ(d.cache_dir, c.cache);
        EXPECT_EQ(d.screenshot_dir, c.screenshots);
        EXPECT_EQ(d.map_dir, c.maps);
        EXPECT_EQ(userdirs_path(d.cache_dir, "AB.vxl"), std::string(c.cache) + "/AB.vxl");
    }
    // No home anywhere: the files stay in the folder the client was started from.
    env = {{"HOME", "relative"}};
    const UserDirs d = choose(bin, "", "/work/here");
    EXPECT_TRUE(d.installed);
    EXPECT_EQ(d.config_file, "/work/here/config.ini");
    EXPECT_EQ(d.log_dir, "/work/here/logs");
}

TEST_F(UserFolders, CreatesTheMissingFoldersWithTheirParents) {
    UserDirs d;
    d.installed = true;
    const fs::path home = root / "home";
    d.config_dir = (home / ".config/korvid").string();
    d.log_dir = (home / ".local/state/korvid/logs").string();
    d.cache_dir = (home / ".cache/korvid").string();
    d.screenshot_dir = (home / ".local/share/korvid/screenshots").string();
    d.map_dir = (home / ".local/share/korvid/vxl").string();
    userdirs_create(d);
    for(const std::string& dir : userdirs_folders(d)) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    }
    userdirs_create(d); // once more: nothing to do, nothing fails
    EXPECT_TRUE(fs::is_directory(d.map_dir));
}
