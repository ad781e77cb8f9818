// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server settings: server.ini texts read into ServerOptions or refused
// with the line that names the bad value, and the command line read over the
// file (flags win), with the admin password file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file.h"
#include "server/commandline.h"
#include "server/serverconfig.h"

namespace fs = std::filesystem;

namespace {

// Bare names such as "huge.ini" have an empty parent path, which cannot be created as a folder, so
// "." stands in for it. Paths are taken from the working directory, so the tests share the files
// they leave there. A failed ASSERT_TRUE returns from this helper only; the calling test runs on.
void write_text(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path());
    ASSERT_TRUE(file_write_atomic(path.c_str(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
}

// Builds an argument vector as main() would get it. The list is taken by value because the program
// name goes in front and the parser wants writable char pointers; these point into the strings of
// args, so args must not change once the loop below has run.
CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "korvid-server");
    std::vector<char*> argv;
    for(std::string& a : args)
        argv.push_back(a.data());
    // The closing null entry follows the C rule for argv and is not counted: {"--port", "2222"}
    // gives a count of 3 and four pointers.
    argv.push_back(nullptr);
    return server_command_line(static_cast<int>(args.size()), argv.data());
}

} // namespace

TEST(ServerConfig, FileTextIsReadIntoTheOptions) {
    write_text("conf/a.vxl", "");
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const ServerOptions&)> check;
    };
    const Case cases[] = {
        {"every key",
         "; a LAN party\n[server]\nname = LAN party\nport = 40000\nbind = 127.0.0.1\nmax_players = 12\nmode = tc\n"
         "capture_limit = 3\nrespawn_time = 2.5\ntime_limit = 15\nmotd = Welcome, have fun\nbots = 4\n"
         "bot_difficulty = hard\nadmin_password = s3cret pass\n# the maps\n[rotation]\nseed = 5\nmap = a.vxl\n"
         "seed = 9\n",
         [](const ServerOptions& o) {
             EXPECT_EQ(o.name, "LAN party");
             EXPECT_EQ(o.port, 40000);
             EXPECT_EQ(o.bind_address, "127.0.0.1");
             EXPECT_EQ(o.max_players, 12);
             EXPECT_EQ(o.mode, GAME_MODE_TC);
             EXPECT_EQ(o.capture_limit, 3);
             EXPECT_DOUBLE_EQ(o.respawn_time, 2.5);
             EXPECT_DOUBLE_EQ(o.time_limit, 15 * 60.0) << "minutes in the file, seconds in the options";
             EXPECT_EQ(o.motd, "Welcome, have fun");
             EXPECT_EQ(o.bots, 4);
             EXPECT_EQ(o.bot_difficulty, BotDifficulty::Hard);
             EXPECT_EQ(o.admin_password, "s3cret pass");
             ASSERT_EQ(o.rotation.size(), 3u);
             EXPECT_EQ(o.rotation[0].path, "");
             EXPECT_EQ(o.rotation[0].seed, 5u);
             EXPECT_EQ(o.rotation[1].path, "conf/a.vxl") << "relative to the file's folder";
             EXPECT_EQ(o.rotation[2].seed, 9u);
         }},
        {"empty file keeps the defaults", "",
         [](const ServerOptions& o) {
             ServerOptions d;
             EXPECT_EQ(o.port, d.port);
             EXPECT_EQ(o.name, d.name);
             EXPECT_TRUE(o.rotation.empty());
             EXPECT_DOUBLE_EQ(o.time_limit, 0);
         }},
        {"CR LF and lone CR line ends", "[server]\r\nport = 1234\r\nmode = tc\rbots = 2\r",
         [](const ServerOptions& o) {
             EXPECT_EQ(o.port, 1234);
             EXPECT_EQ(o.mode, GAME_MODE_TC);
             EXPECT_EQ(o.bots, 2);
         }},
        {"indented key lines", "[server]\n  port = 1234\n[rotation]\n\tseed = 2\n",
         [](const ServerOptions& o) {
             EXPECT_EQ(o.port, 1234);
             ASSERT_EQ(o.rotation.size(), 1u);
             EXPECT_EQ(o.rotation[0].seed, 2u);
         }},
        {"demo recording", "[server]\nrecord = demos\nrecord_file_limit = 64\nrecord_folder_limit = 512\n",
         [](const ServerOptions& o) {
             EXPECT_EQ(o.record_dir, "conf/demos") << "relative to the file's folder";
             EXPECT_EQ(o.record_file_limit, 64);
             EXPECT_EQ(o.record_folder_limit, 512);
         }},
        {"fog colours of the server and of rotation entries",
         "[server]\nfog_color = 10 20 30\n[rotation]\nseed = 1\nfog_color = 200, 100, 0\nseed = 2\nmap = a.vxl\n"
         "fog_color = 0 0 255\n",
         [](const ServerOptions& o) {
             EXPECT_EQ(o.fog_color.red, 10);
             EXPECT_EQ(o.fog_color.green, 20);
             EXPECT_EQ(o.fog_color.blue, 30);
             ASSERT_EQ(o.rotation.size(), 3u);
             ASSERT_TRUE(o.rotation[0].fog_color);
             EXPECT_EQ(o.rotation[0].fog_color->red, 200);
             EXPECT_EQ(o.rotation[0].fog_color->green, 100);
             EXPECT_EQ(o.rotation[0].fog_color->blue, 0);
             EXPECT_FALSE(o.rotation[1].fog_color) << "the server's colour";
             ASSERT_TRUE(o.rotation[2].fog_color);
             EXPECT_EQ(o.rotation[2].fog_color->blue, 255);
         }},
        {"inline comment and empty values", "[server]\nmotd =\nadmin_password =\ntime_limit = 0 ; no limit\n",
         [](const ServerOptions& o) {
             EXPECT_EQ(o.motd, "");
             EXPECT_EQ(o.admin_password, "");
             EXPECT_DOUBLE_EQ(o.time_limit, 0);
         }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o;
        EXPECT_EQ(serverconfig_read_text(o, c.text, "conf/server.ini"), "");
        c.check(o);
    }
}

TEST(ServerConfig, BadFileTextNamesTheLineAndValue) {
    const std::string long_motd = "motd = " + std::string(250, 'x');
    const std::string long_password = "admin_password = " + std::string(130, 'p');
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[server]\nport = 70000\n", "server.ini:2: port = '70000': expected a whole number from 0 to 65535"},
        {"[server]\n\nmode = dm\n", "server.ini:3: mode = 'dm': expected ctf or tc"},
        {"[server]\nmax_players = 33", "server.ini:2: max_players = '33': expected a whole number from 1 to 32"},
        {"[server]\nmax_players = 4x", "server.ini:2: max_players = '4x': expected a whole number from 1 to 32"},
        {"[server]\ncapture_limit = 0", "server.ini:2: capture_limit = '0': expected a whole number from 1 to 255"},
        {"[server]\nbots = -1", "server.ini:2: bots = '-1': expected a whole number from 0 to 32"},
        {"[server]\nrespawn_time = 300", "server.ini:2: respawn_time = '300': expected seconds from 0 to 255"},
        {"[server]\ntime_limit = soon",
         "server.ini:2: time_limit = 'soon': expected minutes from 0 (no limit) to 1440"},
        {"[server]\ntime_limit = inf", "server.ini:2: time_limit = 'inf': expected minutes from 0 (no limit) to 1440"},
        {"[server]\nbot_difficulty = insane", "server.ini:2: bot_difficulty = 'insane': expected easy, normal or hard"},
        {"[server]\nbind = example.org",
         "server.ini:2: bind = 'example.org': expected an IPv4 address such as 127.0.0.1"},
        {"[server]\nname =", "server.ini:2: name = '': expected a text"},
        {"[server]\nmotd = caf\xC3\xA9", "server.ini:2: motd = 'caf\\xC3\\xA9': expected at most 200 printable ASCII"},
        {"[server]\nprot = 1", "server.ini:2: unknown key 'prot' in [server]"},
        {"port = 1", "server.ini:1: key 'port' outside [server] and [rotation]"},
        {"[game]\nport = 1", "server.ini:2: key 'port' outside [server] and [rotation]"},
        {"[server]\nport = 1\nmode = tc\nport = 2", "server.ini:4: port is set a second time (first on line 2)"},
        {"[server]\n" + long_motd, "server.ini:2: line is longer than 197 characters"},
        {std::string("[server]\nname = a\0b\n", 20), "server.ini:2: line holds a NUL byte"},
        {"[server]\nmotd = two\n  lines", "server.ini:3: an indented line goes on with the value of 'motd' above it"},
        {"[server]\nport = 1\n\n  bots = 2",
         "server.ini:4: an indented line goes on with the value of 'port' above it"},
        {"[server\nport = 1", "server.ini:1: line is not a [section] or a key = value line"},
        {"[server]\nport 1", "server.ini:2: line is not a [section] or a key = value line"},
        {"[rotation]\nseed = -1", "server.ini:2: seed = '-1': expected a whole number from 0 to 4294967295"},
        {"[rotation]\nmap = nowhere.vxl", "server.ini:2: bad rotation entry 'nowhere.vxl': expected a map file"},
        {"[rotation]\nfile = a.vxl", "server.ini:2: unknown key 'file' in [rotation]"},
        {"[server]\nrecord =", "server.ini:2: record = '': expected the path of a folder"},
        {"[server]\nrecord_file_limit = 0",
         "server.ini:2: record_file_limit = '0': expected a whole number from 1 to 1048576"},
        {"[server]\nfog_color = 1 2", "server.ini:2: fog_color = '1 2': expected red, green and blue from 0 to 255"},
        {"[server]\nfog_color = 1 2 256", "server.ini:2: fog_color = '1 2 256': expected red, green and blue"},
        {"[server]\nfog_color = 1 2 3 4", "server.ini:2: fog_color = '1 2 3 4': expected red, green and blue"},
        {"[server]\nfog_color = sky", "server.ini:2: fog_color = 'sky': expected red, green and blue"},
        {"[rotation]\nfog_color = 1 2 3",
         "server.ini:2: fog_color in [rotation] goes after the map or seed it colours"},
        {"[rotation]\nseed = 1\nfog_color = -1 2 3",
         "server.ini:3: fog_color = '-1 2 3': expected red, green and blue"},
        {"[server]\n" + long_password, "server.ini:2: admin_password = (hidden): expected at most 128"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ServerOptions o;
        std::string error = serverconfig_read_text(o, c.text, "server.ini");
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.find("ppppp"), std::string::npos) << "a password is never shown";
    }
}

// One options object goes through the refused files and then the good one, so the last check also
// shows that a refusal does not stop a later load. The messages tell a missing file, a folder and
// an oversized file apart.
TEST(ServerConfig, FilesAreReadOnlyWhenRegularAndSmall) {
    ServerOptions o;
    EXPECT_EQ(serverconfig_load(o, "missing.ini"), "settings file 'missing.ini' cannot be opened");
    fs::create_directories("folder.ini");
    EXPECT_EQ(serverconfig_load(o, "folder.ini"), "settings file 'folder.ini' is not a regular file");
    // The header line adds 9 bytes to SERVERCONFIG_FILE_MAX, so the file is just over the limit.
    // Its second line is also far longer than a line may be; expecting the size message fixes that
    // the size is checked first.
    write_text("huge.ini", "[server]\n" + std::string(SERVERCONFIG_FILE_MAX, ';'));
    EXPECT_EQ(serverconfig_load(o, "huge.ini"), "settings file 'huge.ini' is larger than 65536 bytes");
    write_text("good.ini", "[server]\nport = 4321\n");
    EXPECT_EQ(serverconfig_load(o, "good.ini"), "");
    EXPECT_EQ(o.port, 4321);
}

// The password is the first line with its outer blanks and line end removed; inner spaces stay and
// later lines are ignored. A refusal must report an error and leave the caller's string as it was.
TEST(ServerConfig, AdminPasswordFile) {
    struct Case {
        std::string text;
        std::string password; // empty: refused
    };
    // An empty first line is refused rather than skipped, so "later" is not taken as the password.
    // The row of q's is one character over SERVERCONFIG_PASSWORD_MAX, and a tab inside the line is
    // refused although blanks around it would be trimmed.
    const Case cases[] = {
        {"  open sesame \nsecond line\n", "open sesame"},
        {"crlf\r\n", "crlf"},
        {"no line end", "no line end"},
        {"\nlater", ""},
        {"   \n", ""},
        {std::string(SERVERCONFIG_PASSWORD_MAX + 1, 'q'), ""},
        {"tab\tinside", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_text("password.txt", c.text);
        // Set again after each write, so that the file is readable and writable by its owner alone
        // whatever mode the write or the umask gave it.
        chmod("password.txt", 0600);
        // A marker value: if it is still there after a refusal, the function did not touch its
        // output.
        std::string password = "before";
        std::string error = serverconfig_read_password("password.txt", password);
        if(c.password.empty()) {
            EXPECT_NE(error, "");
            EXPECT_EQ(password, "before");
            // The error must not quote what it refused, since that may be a mistyped password. The
            // two searches cover the too long text and the one with the tab.
            EXPECT_EQ(error.find("qqq"), std::string::npos) << error;
            EXPECT_EQ(error.find("inside"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(password, c.password);
        }
    }
}

TEST(ServerCommandLine, FlagsOverrideTheSettingsFile) {
    write_text("cl/a.vxl", "");
    write_text("cl/b.vxl", "");
    write_text("cl/server.ini", "[server]\nport = 1111\nmode = tc\nmotd = from the file\ntime_limit = 5\n"
                                "[rotation]\nmap = a.vxl\nseed = 4\n");
    write_text("cl/password", "letmein\n");
    chmod("cl/password", 0600);

    CommandLine cl =
        parse({"--port", "2222", "--config", "cl/server.ini", "--time-limit", "0.5", "--bots", "3", "--bot-difficulty",
               "easy", "--admin-password-file", "cl/password", "--discovery-public", "--fog-color", "1,2,3"});
    ASSERT_EQ(cl.action, CommandAction::Run) << cl.error;
    EXPECT_TRUE(cl.options.discovery_public);
    EXPECT_EQ(cl.options.port, 2222) << "a flag before --config still wins";
    EXPECT_EQ(cl.options.mode, GAME_MODE_TC);
    EXPECT_EQ(cl.options.motd, "from the file");
    EXPECT_DOUBLE_EQ(cl.options.time_limit, 30);
    EXPECT_EQ(cl.options.bots, 3);
    EXPECT_EQ(cl.options.bot_difficulty, BotDifficulty::Easy);
    EXPECT_EQ(cl.options.fog_color.red, 1);
    EXPECT_EQ(cl.options.fog_color.blue, 3);
    EXPECT_EQ(cl.options.admin_password, "letmein");
    ASSERT_EQ(cl.options.rotation.size(), 2u);
    EXPECT_EQ(cl.options.map_path, "cl/a.vxl") << "the rotation's first entry is the first map";

    // --rotation replaces the file's list, in the order given; --seed names the first map.
    cl = parse({"--config", "cl/server.ini", "--rotation", "seed:8", "--rotation", "cl/b.vxl", "--seed", "2"});
    ASSERT_EQ(cl.action, CommandAction::Run) << cl.error;
    ASSERT_EQ(cl.options.rotation.size(), 2u);
    EXPECT_EQ(cl.options.rotation[0].seed, 8u);
    EXPECT_EQ(cl.options.rotation[1].path, "cl/b.vxl");
    EXPECT_EQ(cl.options.map_path, "");
    EXPECT_EQ(cl.options.seed, 2u);

    // Without --config, server.ini in the working directory is read.
    write_text(SERVERCONFIG_DEFAULT_PATH, "[server]\nname = Here\n");
    cl = parse({"--max-players", "1"});
    fs::remove(SERVERCONFIG_DEFAULT_PATH);
    ASSERT_EQ(cl.action, CommandAction::Run) << cl.error;
    EXPECT_EQ(cl.options.name, "Here");
    EXPECT_EQ(cl.options.max_players, 1);
}

TEST(ServerCommandLine, UsageErrorsNameTheOption) {
    write_text("bad.ini", "[server]\nmode = dm\n");
    struct Case {
        std::vector<std::string> args;
        std::string error; // prefix; empty for --help / --version
        CommandAction action;
    };
    const Case cases[] = {
        {{"--help"}, "", CommandAction::Help},
        {{"-h"}, "", CommandAction::Help},
        {{"--version"}, "", CommandAction::Version},
        {{"--bogus"}, "unknown option '--bogus'", CommandAction::Fail},
        {{"--bogus=1"}, "unknown option '--bogus'", CommandAction::Fail},
        {{"-x"}, "unknown option '-x'", CommandAction::Fail},
        {{"--port"}, "option '--port' needs a value", CommandAction::Fail},
        {{"--version=2"}, "option '--version' takes no value", CommandAction::Fail},
        {{"stray"}, "unexpected argument 'stray'", CommandAction::Fail},
        {{"--port", "x"}, "bad value 'x' for --port: expected a whole number from 0 to 65535", CommandAction::Fail},
        {{"--bind", "10.0.0"}, "bad value '10.0.0' for --bind: expected an IPv4 address", CommandAction::Fail},
        {{"--seed", "-3"}, "bad value '-3' for --seed", CommandAction::Fail},
        {{"--time-limit", "2000"}, "bad value '2000' for --time-limit: expected minutes", CommandAction::Fail},
        {{"--rotation", "seed:x"}, "bad rotation entry 'seed:x'", CommandAction::Fail},
        {{"--rotation", "no/such/folder"}, "bad rotation entry 'no/such/folder'", CommandAction::Fail},
        {{"--map", "x.vxl", "--seed", "3"}, "--map and --seed exclude each other", CommandAction::Fail},
        {{"--bots", "5", "--max-players", "4"}, "bots (5) exceed max_players (4)", CommandAction::Fail},
        {{"--record", "d", "--record-file-limit", "100", "--record-folder-limit", "50"},
         "record_file_limit (100 MiB) exceeds record_folder_limit (50 MiB)", CommandAction::Fail},
        {{"--record-folder-limit", "x"}, "bad value 'x' for --record-folder-limit", CommandAction::Fail},
        {{"--config", "bad.ini"}, "bad.ini:2: mode = 'dm'", CommandAction::Fail},
        {{"--config", "none.ini"}, "settings file 'none.ini' cannot be opened", CommandAction::Fail},
        {{"--admin-password-file", "none"}, "admin password file 'none' cannot be opened", CommandAction::Fail},
        {{"--admin-password", "hunter2"}, "--admin-password is not taken", CommandAction::Fail},
        {{"--list-expiry", "0"}, "bad value '0' for --list-expiry", CommandAction::Fail},
    };
    for(const Case& c : cases) {
        std::string line;
        for(const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.error.rfind(c.error, 0), 0u) << cl.error;
        EXPECT_EQ(cl.error.find("hunter2"), std::string::npos) << cl.error;
    }
}

TEST(ServerConfig, ShippedExampleIsValid) {
    ServerOptions o;
    EXPECT_EQ(serverconfig_load(o, std::string(KORVID_SOURCE_DIR) + "/server.ini.example"), "");
    EXPECT_EQ(o.port, PROTOCOL_DEFAULT_PORT);
    EXPECT_EQ(o.admin_password, "");
    ASSERT_EQ(o.rotation.size(), 2u);
    EXPECT_EQ(o.rotation[1].seed, 2u);
    EXPECT_EQ(o.fog_color.red, SERVER_FOG_COLOR.red) << "the example shows the default";
    EXPECT_EQ(o.fog_color.blue, SERVER_FOG_COLOR.blue);
    EXPECT_FALSE(o.rotation[0].fog_color);
    EXPECT_TRUE(o.rotation[1].fog_color);
}
