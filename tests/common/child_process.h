// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: a child process (korvid, korvid-server, Xvfb) started in a
// folder of its own with stdin from /dev/null and stdout and stderr in a log
// file; bounded waits for its end; stopped (SIGINT, then SIGKILL after a
// bounded wait) when the record goes away. Every child started here also ends
// when the test process ends by any other path (a FATAL line's _exit, exit(),
// a crash, a signal, a ctest time-out): the kernel sends it SIGKILL.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

// Starts the program at `path` with `argv` and `envp` (both null-terminated)
// as a child bound to this test process: the kernel kills it (SIGKILL) as soon
// as the test process, more exactly its calling thread, ends. `setup(...)`
// runs in the child before the program starts and gets nothing but system
// calls to make (open, dup2, chdir: the test process may have threads, so the
// child must not allocate); it returns false to give up. The child keeps only
// its standard streams. Returns the child's
// id, or -1 when `path` is not an executable file or the fork fails.
template <class Setup>
pid_t test_spawn(const char* path, char* const argv[], char* const envp[], Setup setup) {
    if(access(path, X_OK) != 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if(pid != 0)
        return pid;
    // The parent may have ended before the request took hold.
    if(prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
    if(!setup())
        _exit(127);
    // Nothing of the test process's own (its sockets, pipes, log files)
    // reaches the program: a reader of a pipe it inherited would otherwise
    // wait for the child's end.
    close_range(3, ~0U, 0);
    execve(path, argv, envp);
    _exit(127);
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

        const char* dir = cwd.c_str();
        const char* out = log.c_str();
        pid = test_spawn(args[0], args.data(), env.data(), [dir, out] {
            if(chdir(dir) != 0)
                return false;
            const int in = open("/dev/null", O_RDONLY);
            const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            return in >= 0 && fd >= 0 && dup2(in, 0) == 0 && dup2(fd, 1) == 1 && dup2(fd, 2) == 2;
        });
        return pid > 0;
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
