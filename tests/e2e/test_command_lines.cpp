// SPDX-License-Identifier: GPL-3.0-or-later
// The client binary's command line: help, version and usage errors answer at
// once, without a display, and create nothing anywhere; a client started away
// from its runtime folder works in that folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/cmdline.h"
#include "common/shell_quote.h"

namespace fs = std::filesystem;

namespace {

const std::string client = KORVID_RUNTIME_DIR "/korvid";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs the client in `dir` with no display, bounded by timeout, outputs kept beside `dir`.
ProgramRun run_client(const fs::path& dir, const std::string& args) {
    const fs::path out = dir.string() + ".out", err = dir.string() + ".err";
    const std::string command = "cd " + test_shell_quote(dir.string()) +
                                " && env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 " + test_shell_quote(client) + " " +
                                args + " >" + test_shell_quote(out.string()) + " 2>" + test_shell_quote(err.string());
    const int raw = std::system(command.c_str());
    ProgramRun r;
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

} // namespace

TEST(ClientCommandLineProgram, HelpVersionAndUsageErrorsAnswerAtOnceAndWriteNothing) {
    const std::string usage = cmdline_usage_text();
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--version", 0, "korvid 0.1.5\n", ""},
        {"-v", 0, "korvid 0.1.5\n", ""},
        {"--help", 0, usage.c_str(), ""},
        {"-h", 0, usage.c_str(), ""},
        {"-x", 2, "", "korvid: unknown option '-x'\nTry 'korvid --help' for more information.\n"},
        // Neither an option nor an address: the usage follows the complaint.
        {"bogus", 2, "", "korvid: 'bogus' is neither an option nor a server address\nUsage: korvid "},
        {"''", 2, "", "korvid: '' is neither an option nor a server address\nUsage: korvid "},
        {"--bogus", 2, "", "korvid: unknown option '--bogus'\nTry 'korvid --help' for more information.\n"},
        {"--help=yes", 2, "", "korvid: option '--help' takes no value\n"},
        {"--version extra", 2, "", "korvid: unexpected argument 'extra'\n"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path dir = fs::current_path() / "empty dir";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const ProgramRun r = run_client(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if(*c.err) {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0U) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(fs::is_empty(dir)) << "the client wrote into the folder it ran in";
    }
}

TEST(ClientCommandLineProgram, StartedAwayFromItsRuntimeFolderItWorksThereAndLeavesTheStartingFolderAlone) {
    // A runtime folder of the test's own: a copy of the client beside links to the built assets.
    const fs::path runtime = fs::current_path() / "own runtime";
    const fs::path elsewhere = fs::current_path() / "somewhere else";
    fs::remove_all(runtime);
    fs::remove_all(elsewhere);
    fs::create_directories(runtime);
    fs::create_directories(elsewhere);
    fs::copy_file(client, runtime / "korvid");
    for(const char* assets : {"kv6", "png", "wav", "fonts"})
        fs::create_directory_symlink(fs::path(KORVID_RUNTIME_DIR) / assets, runtime / assets);

    if(std::system("unshare -n true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no network namespace for a client without config.ini (unshare -n)";
    const fs::path out = fs::current_path() / "away.out";
    auto run = [&](const char* args) {
        const std::string command = "cd " + test_shell_quote(elsewhere.string()) +
                                    " && env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 unshare -n -- " +
                                    test_shell_quote((runtime / "korvid").string()) + " " + args + " >" +
                                    test_shell_quote(out.string()) + " 2>&1";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    // --help creates nothing, in either folder.
    ASSERT_EQ(run("--help"), 0) << slurp(out);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(runtime / "config.ini"));
    EXPECT_FALSE(fs::exists(runtime / "logs"));
    // A start with no display sets up the user's files as far as config.ini,
    // then fails at the window.
    EXPECT_NE(run(""), 0) << slurp(out);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the client wrote into the folder it was started from";
    EXPECT_TRUE(fs::is_regular_file(runtime / "config.ini")) << slurp(out);
    for(const char* made : {"logs", "cache", "screenshots", "vxl"})
        EXPECT_TRUE(fs::is_directory(runtime / made)) << made;
}
