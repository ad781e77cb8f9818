// SPDX-License-Identifier: GPL-3.0-or-later
// Process exit: the run-once exit handler and the end of the process.
#include "base/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void (*exit_handler)(void* user) = nullptr;
void* exit_user = nullptr;
std::atomic<bool> handler_ran{false};

void run_handler_once() {
    if(exit_handler && !handler_ran.exchange(true))
        exit_handler(exit_user);
}

} // namespace

void process_set_exit_handler(void (*handler)(void* user), void* user) {
    exit_handler = handler;
    exit_user = user;
    atexit(run_handler_once);
}

void process_exit(int status) {
    run_handler_once();
    fflush(nullptr);
    _exit(status);
}
