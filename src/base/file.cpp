// File helpers used by the configuration, the asset loaders and the map cache.
#include "base/file.h"

#include "base/log.h"
#include "base/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

std::vector<char> file_load(const char* path) {
    FILE* f = fopen(path, "rb");
    if(!f) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        process_exit(1);
    }
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    if(length < 0)
        length = 0;
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<size_t>(length) + 1);
    } catch(const std::bad_alloc&) {
        fclose(f);
        log_alloc_failure("file_load", __LINE__);
    }
    fseek(f, 0, SEEK_SET);
    size_t got = fread(buffer.data(), 1, static_cast<size_t>(length), f);
    fclose(f);
    buffer.resize(got + 1);
    buffer[got] = 0;
    return buffer;
}

std::optional<std::vector<uint8_t>> file_read_all(const char* path) {
    FILE* f = fopen(path, "rb");
    if(!f)
        return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if(failed)
        return std::nullopt;
    return data;
}

size_t file_size(const char* path) {
    FILE* f = fopen(path, "rb");
    if(!f)
        return 0;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fclose(f);
    return length > 0 ? static_cast<size_t>(length) : 0;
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
    int fd = mkstemp(name.data());
    if(fd < 0)
        return -1;
    fchmod(fd, 0644);
    tmp_path = name;
    return fd;
}

bool file_write_atomic(const char* path, std::span<const uint8_t> bytes) {
    std::string tmp;
    int fd = file_create_temp_beside(path, tmp);
    if(fd < 0)
        return false;
    size_t done = 0;
    while(done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool synced = fsync(fd) == 0;
    bool closed = close(fd) == 0;
    if(!synced || !closed) {
        unlink(tmp.c_str());
        return false;
    }
    if(rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}
