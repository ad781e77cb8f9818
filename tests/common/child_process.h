// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: a child process (korvid, korvid-server, Xvfb) started in a
// folder of its own with stdin from /dev/null and stdout and stderr in a log
// file; bounded waits for its end; stopped (SIGINT, then SIGKILL after a
// bounded wait) when the record goes away.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Polls `done` every 20 ms until it holds or `seconds` pass.
template <class Pred>
bool test_wait_until(Pred done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline std::string test_read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ChildProcess {
    pid_t pid = -1;
    std::string log_path;
    int status = -1; // waitpid status once the process ended

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Starts argv (argv[0] a path) in `cwd`, output into `log`; `extra_env`
    // entries ("NAME=value") replace inherited variables of the same name.
    bool start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log,
               const std::vector<std::string>& extra_env = {}) {
        log_path = log;
        status = -1;
        std::vector<char*> args;
        for(const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Inherited variables, less those that extra_env sets (getenv takes the
        // first match, so an inherited DISPLAY would otherwise win).
        auto overridden = [&](const char* entry) {
            for(const std::string& e : extra_env) {
                size_t eq = e.find('=');
                if(eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0)
                    return true;
            }
            return false;
        };
        std::vector<std::string> env_text;
        for(char** e = environ; *e; e++)
            if(!overridden(*e))
                env_text.emplace_back(*e);
        for(const std::string& e : extra_env)
            env_text.push_back(e);
        std::vector<char*> env;
        for(std::string& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int r = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&fa);
        if(r != 0)
            pid = -1;
        return r == 0;
    }

    bool running() {
        if(pid <= 0)
            return false;
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if(r == pid) {
            status = st;
            pid = -1;
            return false;
        }
        return true;
    }

    // Waits up to `seconds` for the process to end by itself: its exit code,
    // 128 + the signal when a signal ended it, -1 while it still runs.
    int wait_exit(double seconds) {
        test_wait_until([&] { return !running(); }, seconds);
        if(pid > 0)
            return -1;
        if(WIFEXITED(status))
            return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    // Sends `signal` and waits a bounded time; SIGKILL when it does not end.
    void stop(int signal = SIGINT) {
        if(!running())
            return;
        kill(pid, signal);
        if(wait_exit(5.0) == -1 && pid > 0) {
            kill(pid, SIGKILL);
            int st;
            waitpid(pid, &st, 0);
            status = st;
            pid = -1;
        }
    }

    std::string output() const { return test_read_text(log_path); }
};
