// SPDX-License-Identifier: GPL-3.0-or-later
// Logger: thread-safe messages to the console (standard error) and the dated log file.
#pragma once

#include <cstdio>

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5 };

// Messages below the threshold are dropped before formatting.
void log_set_threshold(LogLevel level);
LogLevel log_threshold();

// Opens `path` for appending as the log file; false if it cannot be opened
// (logging then stays on the console).
bool log_open_file(const char* path);

// Formats and writes one line. `file` is the caller's source base name.
void log_message(LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Fatal reaction to a failed allocation: logs
// "Critical error: memory allocation failed (function:line)" and exits with status 1.
[[noreturn]] void log_alloc_failure(const char* function, int line);

#define log_trace(...) log_message(LogLevel::Trace, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_message(LogLevel::Debug, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_message(LogLevel::Info, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_message(LogLevel::Warn, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_message(LogLevel::Error, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_message(LogLevel::Fatal, __FILE_NAME__, __LINE__, __VA_ARGS__)

// Allocation check at the call site: `CHECK_ALLOCATION_ERROR(ptr)` inside a
// function named for the message.
#define CHECK_ALLOCATION_ERROR(ptr)                                                                                    \
    do {                                                                                                               \
        if(!(ptr))                                                                                                     \
            log_alloc_failure(__func__, __LINE__);                                                                     \
    } while(0)
