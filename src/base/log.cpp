// SPDX-License-Identifier: GPL-3.0-or-later
// Logger: console lines with colours (ANSI escapes, only on a terminal) and plain file lines.
#include "base/log.h"

#include "base/process.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

struct Logger {
    LogLevel threshold = LogLevel::Info;
    FILE* file = nullptr;
    std::mutex mutex;
};

// The instance is built on first use, and the language makes that construction thread-safe, so
// logging also works during static initialisation.
Logger& logger() {
    static Logger instance;
    return instance;
}

struct LevelInfo {
    const char* name;
    int colour; // 4-bit console colour: bit 0 blue, 1 green, 2 red, 3 bright
};

// Indexed by the numeric value of LogLevel, so the order must match the enum.
constexpr LevelInfo level_info[] = {
    {"TRACE", 10}, {"DEBUG", 11}, {"INFO", 10}, {"WARN", 6}, {"ERROR", 12}, {"FATAL", 12},
};

// ANSI foreground escape for a 4-bit console colour code.
void set_colour(FILE* out, bool enabled, int colour) {
    if(!enabled)
        return;
    static constexpr int ansi[8] = {30, 34, 32, 36, 31, 35, 33, 37}; // by RGB bits
    // The low three bits pick the base code and bit 3 moves it to the bright range: 12 is 8 + 4,
    // giving 31 + 60 = 91, while 6 gives plain 33.
    int base = ansi[colour & 7];
    if(colour & 8)
        base += 60;
    fprintf(out, "\x1b[%dm", base);
}

void restore_colour(FILE* out, bool enabled) {
    if(enabled)
        fputs("\x1b[0m", out);
}

} // namespace

void log_set_threshold(LogLevel level) {
    std::lock_guard lock(logger().mutex);
    logger().threshold = level;
}

LogLevel log_threshold() {
    std::lock_guard lock(logger().mutex);
    return logger().threshold;
}

bool log_open_file(const char* path) {
    // The new file is opened before the old one is closed, so a failure leaves the current log
    // file in use.
    FILE* f = fopen(path, "a");
    if(!f)
        return false;
    std::lock_guard lock(logger().mutex);
    if(logger().file)
        fclose(logger().file);
    logger().file = f;
    return true;
}

void log_message(LogLevel level, const char* file, int line, const char* format, ...) {
    Logger& log = logger();
    {
        std::lock_guard lock(log.mutex);
        if(static_cast<int>(level) < static_cast<int>(log.threshold))
            return;
    }
    int index = static_cast<int>(level);
    // A level outside the table is shown as FATAL.
    if(index < 0 || index > 5)
        index = 5;
    const LevelInfo& info = level_info[index];

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    // Held for the console and the file line together, so messages from different threads do not
    // mix.
    std::lock_guard lock(log.mutex);
    static const bool colours = isatty(STDERR_FILENO) == 1;

    char stamp[32];
    strftime(stamp, sizeof(stamp), "%H:%M:%S", &local);
    set_colour(stderr, colours, 7);
    fprintf(stderr, "%s ", stamp);
    set_colour(stderr, colours, info.colour);
    // Index 4 is the terminator in four-letter names, which get a second space to align with
    // "ERROR".
    fprintf(stderr, "%s%s", info.name, info.name[4] ? " " : "  ");
    set_colour(stderr, colours, 8);
    fprintf(stderr, "%s:%d: ", file, line);
    restore_colour(stderr, colours);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);

    if(log.file) {
        char date[32];
        strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local);
        fprintf(log.file, "%s %-5s %s:%d: ", date, info.name, file, line);
        // The first vfprintf used up `args`, so the list must be started again.
        va_start(args, format);
        vfprintf(log.file, format, args);
        va_end(args);
        fputc('\n', log.file);
        // Flushed per message, so the line is handed to the system even if the process dies next.
        fflush(log.file);
    }
}

void log_alloc_failure(const char* function, int line) {
    // The macro records this function's own position, so the failing one goes into the text.
    log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
    process_exit(1);
}
