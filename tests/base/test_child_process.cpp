// SPDX-License-Identifier: GPL-3.0-or-later
// The test helper that starts processes (servers, clients, private X
// servers): whatever way a test process ends, its children end with it.
#include "base/log.h"
#include "base/process.h"
#include "common/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// True while `pid` is a live process (a zombie waiting for its new parent
// to collect it counts as ended).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if(!std::getline(stat, text))
        return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

} // namespace

TEST(ChildProcess, EndsWithTheTestProcessOnEveryWayOut) {
    // Each case runs in a test process of its own (a death test) that starts
    // a long sleep, notes its id and then ends its way.
    struct Case {
        const char* name;
        void (*end)();
    };
    const Case cases[] = {
        {"a FATAL line", [] {
             log_fatal("the test gives up");
             process_exit(1);
         }},
        {"exit", [] { std::exit(3); }},
        {"_exit", [] { _exit(4); }},
        {"a crash", [] { std::raise(SIGSEGV); }},
        {"SIGKILL", [] { std::raise(SIGKILL); }},
    };
    // "fast": the death test forks and runs the statement in the child, so
    // the statement's child process belongs to the test process that dies.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string dir = std::filesystem::current_path().string();
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid_file = dir + "/child.pid";
        std::filesystem::remove(pid_file);
        EXPECT_DEATH_IF_SUPPORTED(
            {
                static ChildProcess sleeper; // never destroyed on these paths
                if(!sleeper.start({"/bin/sleep", "60"}, dir, dir + "/sleep.log"))
                    std::abort();
                std::ofstream(pid_file) << sleeper.pid << "\n";
                c.end();
            },
            "");
        pid_t pid = -1;
        std::ifstream(pid_file) >> pid;
        ASSERT_GT(pid, 0) << "the child was not started";
        EXPECT_TRUE(test_wait_until([&] { return !alive(pid); }, 5.0)) << "process " << pid << " outlived its test";
    }
}

TEST(ChildProcess, StopsWhenTheRecordGoesAwayAndReportsAMissingProgram) {
    const std::string dir = std::filesystem::current_path().string();
    pid_t pid = -1;
    {
        ChildProcess sleeper;
        ASSERT_TRUE(sleeper.start({"/bin/sleep", "60"}, dir, dir + "/sleep.log"));
        pid = sleeper.pid;
        EXPECT_TRUE(sleeper.running());
    }
    EXPECT_FALSE(alive(pid));
    ChildProcess missing;
    EXPECT_FALSE(missing.start({dir + "/no-such-program"}, dir, dir + "/missing.log"));
}
