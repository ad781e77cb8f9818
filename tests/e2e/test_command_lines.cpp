// SPDX-License-Identifier: GPL-3.0-or-later
// The client binary's command line: --version and usage errors answer at
// once, without a display, and leave the folder they ran in as it was; a
// client started away from its runtime folder works in that folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST(ClientCommandLineProgram, VersionAndUsageErrorsAnswerAtOnceAndWriteNothing) {
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--version", 0, "korvid 0.1.5\n", ""},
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

    // --help sets up the user's files as far as config.ini, with no window.
    const fs::path out = fs::current_path() / "away.out";
    const std::string command = "cd " + test_shell_quote(elsewhere.string()) +
                                " && env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 unshare -n -- " +
                                test_shell_quote((runtime / "korvid").string()) + " --help >" +
                                test_shell_quote(out.string()) + " 2>&1";
    if(std::system("unshare -n true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no network namespace for a client without config.ini (unshare -n)";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << slurp(out);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the client wrote into the folder it was started from";
    EXPECT_TRUE(fs::is_regular_file(runtime / "config.ini"));
    for(const char* made : {"logs", "cache", "screenshots", "vxl"})
        EXPECT_TRUE(fs::is_directory(runtime / made)) << made;
}
