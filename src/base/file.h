// File helpers: whole-file loading, existence and size queries, directory check,
// and the safe replacement of a file's contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Loads the whole file plus one terminating zero byte. A file that cannot be
// opened ends the process: FATAL "ERROR: failed to open '%s', exiting", status 1.
std::vector<char> file_load(const char* path);

// Loads the whole file, or nothing if it cannot be read (no zero byte added).
std::optional<std::vector<uint8_t>> file_read_all(const char* path);

// Length in bytes, or 0 if the file cannot be opened.
size_t file_size(const char* path);

// True if the path exists (an access check, no open).
bool file_exists(const char* path);

// True if the path can be opened as a directory.
bool file_dir_exists(const char* path);

// Creates a uniquely named temporary file beside `path` (same folder, so it
// can be renamed over it), open for writing with mode 0644. Returns the file
// descriptor and fills `tmp_path`, or -1.
int file_create_temp_beside(const char* path, std::string& tmp_path);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a crash never leaves a half-written file.
bool file_write_atomic(const char* path, std::span<const uint8_t> bytes);
