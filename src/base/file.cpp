// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers used by the configuration, the asset loaders and the map cache.
#include "base/file.h"

#include "base/log.h"
#include "base/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads from `fd` until the end or until more than `max_bytes` arrived.
// Returns false on a read error; `too_large` when the limit was passed.
bool read_fd(int fd, size_t max_bytes, size_t size_hint, std::vector<uint8_t>& data, bool& too_large) {
    // Every caller passes a `max_bytes` of at most SIZE_MAX - 1, or the + 1 in the reserve would
    // wrap to zero. `size_hint` only saves regrowth; the loop goes by what read() delivers, so a
    // wrong hint does no harm.
    too_large = false;
    data.reserve(std::min(size_hint, max_bytes) + 1);
    uint8_t chunk[65536];
    for(;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if(n < 0 && errno == EINTR)
            continue;
        if(n < 0)
            return false;
        if(n == 0)
            return true;
        // `data` never exceeds `max_bytes`, so the subtraction cannot wrap. With a limit of 100000
        // and 65536 bytes held, 34464 more fit; a chunk of 40000 is dropped whole and `too_large`
        // is set. The return value stays true, so callers must test both.
        if(static_cast<size_t>(n) > max_bytes - data.size()) {
            too_large = true;
            return true;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
}

} // namespace

const char* file_error_text(FileError error) {
    switch(error) {
    case FileError::None: return "";
    case FileError::Open: return "cannot be opened";
    case FileError::NotRegular: return "is not a regular file";
    case FileError::TooLarge: return "is too large";
    case FileError::Read: return "could not be read";
    }
    return "";
}

int file_open_regular(const char* path, FileError& error) {
    // O_NONBLOCK: opening a FIFO without a writer (or a device) returns at once
    // instead of waiting; anything but a regular file is then refused.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if(fd < 0) {
        error = FileError::Open;
        return -1;
    }
    struct stat st;
    // A failed fstat is reported as NotRegular too, since the type could not be confirmed.
    // Checking the open descriptor rather than the path means the file tested is the file later
    // read.
    if(fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = FileError::NotRegular;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if(flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    error = FileError::None;
    return fd;
}

std::vector<char> file_load(const char* path) {
    FileError error = FileError::None;
    int fd = file_open_regular(path, error);
    if(fd < 0) {
        // Only the NotRegular case gets this extra line; a failed open goes straight to the fatal
        // message.
        if(error == FileError::NotRegular)
            log_error("'%s' is not a regular file", path);
        log_fatal("ERROR: failed to open '%s', exiting", path);
        process_exit(1);
    }
    struct stat st;
    size_t hint = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    std::vector<uint8_t> data;
    bool too_large = false;
    try {
        // A read error is not fatal here: the bytes gathered before it stay in `data` and are
        // returned with the terminator.
        if(!read_fd(fd, SIZE_MAX - 1, hint, data, too_large))
            log_warn("reading '%s' stopped early: %s", path, strerror(errno));
    } catch(const std::bad_alloc&) {
        close(fd);
        log_alloc_failure("file_load", __LINE__);
    }
    close(fd);
    std::vector<char> buffer;
    try {
        // The copy changes the element type from uint8_t to char. An empty file gives a buffer of
        // size 1 holding just the zero, so the text length is size() - 1.
        buffer.assign(data.begin(), data.end());
        buffer.push_back(0);
    } catch(const std::bad_alloc&) {
        log_alloc_failure("file_load", __LINE__);
    }
    return buffer;
}

std::optional<std::vector<uint8_t>> file_read_all(const char* path, size_t max_bytes, FileError* error) {
    FileError local = FileError::None;
    // Binding to `local` when the caller passed null lets every path below set `why` without a
    // check.
    FileError& why = error ? *error : local;
    int fd = file_open_regular(path, why);
    if(fd < 0)
        return std::nullopt;
    struct stat st;
    size_t hint = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // A file of exactly `max_bytes` passes. The size is only a first filter: read_fd counts again,
    // because a file can grow after fstat or report size 0 while having content.
    if(hint > max_bytes) { // refused before any allocation
        close(fd);
        why = FileError::TooLarge;
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    bool too_large = false;
    bool ok = false;
    try {
        ok = read_fd(fd, max_bytes, hint, data, too_large);
    } catch(const std::bad_alloc&) {
        ok = false;
    }
    close(fd);
    // An allocation failure leaves `ok` false and `too_large` false, so it is reported as Read.
    if(!ok || too_large) {
        why = too_large ? FileError::TooLarge : FileError::Read;
        return std::nullopt;
    }
    why = FileError::None;
    return data;
}

std::optional<std::vector<uint8_t>> file_read_all(const char* path) {
    return file_read_all(path, SIZE_MAX - 1, nullptr);
}

// An empty file and a missing one both give 0; use file_is_regular to tell them apart.
size_t file_size(const char* path) {
    struct stat st;
    if(stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return 0;
    return static_cast<size_t>(st.st_size);
}

bool file_is_regular(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string file_write_target(const char* path) {
    std::string current = path;
    for(int hops = 0; hops < 40; hops++) {
        struct stat st;
        // A path that does not exist ends the walk as well, so a new file, or the missing target
        // of a dangling link, is returned as the place to write.
        if(lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // The extra byte exposes truncation: a link text of 9 characters gets a buffer of 10, and
        // readlink filling all 10 means the link changed after lstat. Links reporting size 0 get
        // 256 bytes.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if(n <= 0 || static_cast<size_t>(n) >= target.size())
            return current; // changed under us: write the link's own path
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's folder: "saves/a.ini" pointing to "../b.ini"
        // becomes "saves/../b.ini". Without a slash in `current`, the target is already relative
        // to the working directory.
        if(target[0] != '/') {
            size_t slash = current.rfind('/');
            if(slash != std::string::npos)
                target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    return path; // a loop of links: the rename replaces the first one
}

bool file_exists(const char* path) {
    return access(path, F_OK) == 0;
}

bool file_dir_exists(const char* path) {
    DIR* d = opendir(path);
    if(!d)
        return false;
    closedir(d);
    return true;
}

int file_create_temp_beside(const char* path, std::string& tmp_path) {
    // A unique name: two processes saving the same file never share a temporary.
    std::string name = std::string(path) + ".XXXXXX";
    // mkstemp overwrites the six X characters in place, so `name` holds the real file name
    // afterwards.
    int fd = mkstemp(name.data());
    if(fd < 0)
        return -1;
    // mkstemp creates the file with mode 0600; fchmod sets the final mode regardless of the umask.
    fchmod(fd, 0644);
    flock(fd, LOCK_EX | LOCK_NB); // held until the writer closes it
    tmp_path = name;
    return fd;
}

bool file_write_atomic(const char* path, std::span<const uint8_t> bytes, std::string* why) {
    const std::string target = file_write_target(path);
    path = target.c_str();
    auto fail = [why](int error) {
        if(why)
            *why = strerror(error);
        return false;
    };
    std::string tmp;
    int fd = file_create_temp_beside(path, tmp);
    if(fd < 0)
        return fail(errno);
    size_t done = 0;
    while(done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(tmp.c_str());
            return fail(error);
        }
        done += static_cast<size_t>(n);
    }
    const int synced = fsync(fd) == 0 ? 0 : errno;
    const int closed = close(fd) == 0 ? 0 : errno;
    if(synced != 0 || closed != 0) {
        unlink(tmp.c_str());
        return fail(synced != 0 ? synced : closed);
    }
    if(rename(tmp.c_str(), path) != 0) {
        const int error = errno;
        unlink(tmp.c_str());
        return fail(error);
    }
    return true;
}

std::string file_absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if(error)
        return path;
    return absolute.lexically_normal().string();
}

namespace {

// "NAME.XXXXXX": NAME matches `name` (exact, or "*.ext" for any NAME ending
// in ".ext") and the suffix is six letters or digits.
bool is_temp_of(const char* entry, const char* name) {
    size_t len = strlen(entry);
    // Eight is one character of NAME, the dot and six more. In "map.ini.a1B2c3" the length is 14,
    // so the dot is looked for at index 7.
    if(len < 8 || entry[len - 7] != '.')
        return false;
    for(size_t i = len - 6; i < len; i++) {
        char c = entry[i];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if(!alnum)
            return false;
    }
    std::string_view stem(entry, len - 7);
    std::string_view want(name);
    // For "*.ini", `ext` is ".ini" and the stem must be longer, so ".ini.a1B2c3" is not taken. A
    // lone "*" is compared literally.
    if(want.size() > 1 && want[0] == '*') {
        std::string_view ext = want.substr(1);
        return stem.size() > ext.size() && stem.substr(stem.size() - ext.size()) == ext;
    }
    return stem == want;
}

} // namespace

int file_remove_stale_temps(const char* dir, const char* name, int min_age_seconds) {
    DIR* d = opendir(dir);
    if(!d)
        return 0;
    const time_t now = time(nullptr);
    int removed = 0;
    while(const dirent* e = readdir(d)) {
        if(!is_temp_of(e->d_name, name))
            continue;
        std::string path = strcmp(dir, ".") == 0 ? std::string(e->d_name) : std::string(dir) + "/" + e->d_name;
        // The file itself, never what a link points to; only regular files.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if(fd < 0)
            continue;
        struct stat st;
        // The lock is tried last, so only old regular files are ever locked. A modification time
        // in the future gives a negative age and keeps the file.
        bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= min_age_seconds &&
                     flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The unlink happens while the lock is still held; the close below releases it.
        if(stale && unlink(path.c_str()) == 0) {
            log_info("Removed '%s' left by an interrupted save", path.c_str());
            removed++;
        }
        close(fd);
    }
    closedir(d);
    return removed;
}
