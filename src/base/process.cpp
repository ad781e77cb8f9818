// SPDX-License-Identifier: GPL-3.0-or-later
// Process exit: the run-once exit handler and the end of the process.
#include "base/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void (*exit_handler)() = nullptr;
std::atomic<bool> handler_ran{false};

void run_handler_once() {
    if(exit_handler && !handler_ran.exchange(true))
        exit_handler();
}

} // namespace

void process_set_exit_handler(void (*handler)()) {
    exit_handler = handler;
    atexit(run_handler_once);
}

void process_exit(int status) {
    run_handler_once();
    fflush(nullptr);
    _exit(status);
}
