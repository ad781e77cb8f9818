// SPDX-License-Identifier: GPL-3.0-or-later
// DemoFileWriter: appends bytes to a demo file without making its caller wait
// on the disk. The caller's thread fills a block in memory; full blocks go to
// a writer thread of the writer's own, which writes them in order. A write
// error (disk full, a removed folder) stops the file: `failed()` turns true,
// with the reason in `error()`, and later appends are dropped. Blocks waiting
// for the disk are bounded (DEMO_WRITER_BACKLOG_MAX); beyond that the file is
// failed too, so a stalled disk never grows the caller's memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

inline constexpr size_t DEMO_WRITER_BLOCK = 64 * 1024;
inline constexpr size_t DEMO_WRITER_BACKLOG_MAX = size_t(32) << 20;

class DemoFileWriter {
  public:
    DemoFileWriter() = default;
    DemoFileWriter(const DemoFileWriter&) = delete;
    DemoFileWriter& operator=(const DemoFileWriter&) = delete;
    ~DemoFileWriter();

    // Creates (or empties) the file and starts the writer thread. False,
    // with the reason in `error()`, when the file cannot be created.
    bool open(const std::string& path);
    // Queues bytes; a full block is handed to the writer thread.
    void append(std::span<const uint8_t> bytes);
    // Hands the partial block over (for instance after a keyframe).
    void flush();
    // Asks the thread to write what is queued and end, without waiting for
    // it; `finished()` turns true once it has. Appends after it are dropped.
    void finish();
    // True once the thread has written everything and ended (or never ran).
    bool finished() const { return !thread_.joinable() || done_.load(std::memory_order_acquire); }
    // Writes everything queued, closes the file and joins the thread (at
    // once after `finished()`). False when any write failed.
    bool close();

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    std::string error() const;
    uint64_t bytes_appended() const { return appended_; }
    const std::string& path() const { return path_; }

  private:
    void run();
    void fail(const std::string& why);

    std::string path_;
    int fd_ = -1;
    uint64_t appended_ = 0;
    std::vector<uint8_t> block_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::vector<uint8_t>> queue_; // under mutex_
    size_t queued_bytes_ = 0;                // under mutex_
    bool closing_ = false;                   // written under mutex_ by the caller's thread only
    std::string error_;                      // under mutex_
    std::atomic<bool> failed_{false};
    std::atomic<bool> done_{false};
};
