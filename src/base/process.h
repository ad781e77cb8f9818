// SPDX-License-Identifier: GPL-3.0-or-later
// Process exit: the program's exit handler, run once on every exit after it is
// registered, and the end of the process without tearing down static objects
// that detached worker threads may still be using.
#pragma once

// Registers the handler (once, after subsystem start-up), called with `user`.
// It also runs from atexit when another module calls exit() directly.
void process_set_exit_handler(void (*handler)(void* user), void* user);

// Runs the exit handler if one is registered and has not run yet, flushes the
// standard streams and ends the process with `status`. Static objects are not
// destroyed: worker threads (chunk meshing, collapse, ping) are never joined
// and may be blocked on channels or reading the map at this moment.
[[noreturn]] void process_exit(int status);
