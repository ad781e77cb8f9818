// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers: whole-file loading (regular files only, opened without
// blocking, optionally bounded), existence and size queries, directory check,
// the safe replacement of a file's contents (through symbolic links) and the
// clean-up of temporaries a crashed safe write left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Why a file read gave nothing.
enum class FileError { None, Open, NotRegular, TooLarge, Read };

// "cannot be opened", "is not a regular file", "is too large", "could not be read" ("" for None).
const char* file_error_text(FileError error);

// Opens `path` read-only without blocking (a FIFO or device never stalls the
// caller) and keeps it only if it is a regular file. Returns the descriptor
// (close-on-exec, blocking mode restored) or -1 with `error` set.
int file_open_regular(const char* path, FileError& error);

// Loads the whole file plus one terminating zero byte. A file that cannot be
// opened or is not a regular file ends the process: FATAL "ERROR: failed to
// open '%s', exiting", status 1.
std::vector<char> file_load(const char* path);

// Loads the whole file, or nothing if it cannot be read or is not a regular
// file (no zero byte added).
std::optional<std::vector<uint8_t>> file_read_all(const char* path);

// The same, also giving nothing (TooLarge) for a file longer than `max_bytes`;
// never holds more than max_bytes + 1 bytes. `error` (may be null) says why.
std::optional<std::vector<uint8_t>> file_read_all(const char* path, size_t max_bytes, FileError* error);

// Length in bytes, or 0 if the path is not a regular file.
size_t file_size(const char* path);

// True if the path (links followed) is a regular file.
bool file_is_regular(const char* path);

// The path a write to `path` replaces: `path` itself, or for a symbolic link
// the file it finally points to (relative targets taken from the link's
// folder; at most 40 links). Writing there keeps the user's link in place.
std::string file_write_target(const char* path);

// True if the path exists (an access check, no open).
bool file_exists(const char* path);

// True if the path can be opened as a directory.
bool file_dir_exists(const char* path);

// Creates a uniquely named temporary file beside `path` (same folder, so it
// can be renamed over it), open for writing with mode 0644 and locked
// (flock) until closed, so a clean-up never takes it from a live writer.
// Returns the file descriptor and fills `tmp_path`, or -1.
int file_create_temp_beside(const char* path, std::string& tmp_path);

// Writes `bytes` to a temporary file beside `path` (beside a symbolic link's
// target, see file_write_target), flushes it to disk and renames it over it,
// so a crash never leaves a half-written file. On a failure the temporary is
// removed, the old file stays as it was, and `why` (when given) receives the
// system's reason ("No space left on device").
bool file_write_atomic(const char* path, std::span<const uint8_t> bytes, std::string* why = nullptr);

// The path as an absolute one (joined to the working directory, "." and ".."
// taken out; links are kept), for messages that tell the user where a file is.
std::string file_absolute(const std::string& path);

// Removes from folder `dir` the temporaries that a crashed safe write left:
// regular files named "NAME.XXXXXX" (six letters or digits, as
// file_create_temp_beside makes them) where NAME equals `name`, or, for a
// `name` of the form "*.ext", is any non-empty name ending in ".ext". A file
// is left alone while a writer holds it (file_create_temp_beside locks its
// temporary) or when it changed less than `min_age_seconds` ago. Returns the
// number removed; each removal is logged.
int file_remove_stale_temps(const char* dir, const char* name, int min_age_seconds);

// Seconds a temporary must be unchanged before start-up removes it.
inline constexpr int FILE_STALE_TEMP_SECONDS = 60;
