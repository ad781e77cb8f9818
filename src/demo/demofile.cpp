// SPDX-License-Identifier: GPL-3.0-or-later
// The demo file writer and its thread.
#include "demo/demofile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

DemoFileWriter::~DemoFileWriter() {
    close();
}

bool DemoFileWriter::open(const std::string& path) {
    close();
    path_ = path;
    appended_ = 0;
    failed_.store(false);
    done_.store(false);
    error_.clear();
    closing_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if(fd_ < 0) {
        fail(std::string("cannot create it: ") + std::strerror(errno));
        return false;
    }
    block_.reserve(DEMO_WRITER_BLOCK);
    thread_ = std::thread([this] { run(); });
    return true;
}

void DemoFileWriter::append(std::span<const uint8_t> bytes) {
    if(fd_ < 0 || failed() || closing_)
        return;
    block_.insert(block_.end(), bytes.begin(), bytes.end());
    appended_ += bytes.size();
    if(block_.size() >= DEMO_WRITER_BLOCK)
        flush();
}

void DemoFileWriter::flush() {
    if(fd_ < 0 || block_.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        if(queued_bytes_ + block_.size() > DEMO_WRITER_BACKLOG_MAX) {
            if(error_.empty())
                error_ = "the disk falls behind (" + std::to_string(queued_bytes_ >> 20) + " MiB waiting)";
            failed_.store(true, std::memory_order_release);
        } else {
            queued_bytes_ += block_.size();
            queue_.push_back(std::move(block_));
        }
    }
    block_ = {};
    block_.reserve(DEMO_WRITER_BLOCK);
    wake_.notify_one();
}

void DemoFileWriter::finish() {
    if(fd_ < 0)
        return;
    flush();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
}

bool DemoFileWriter::close() {
    if(fd_ < 0)
        return !failed();
    finish();
    if(thread_.joinable())
        thread_.join();
    if(::close(fd_) != 0 && !failed())
        fail(std::string("cannot close it: ") + std::strerror(errno));
    fd_ = -1;
    return !failed();
}

std::string DemoFileWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void DemoFileWriter::fail(const std::string& why) {
    std::lock_guard lock(mutex_);
    if(error_.empty())
        error_ = why;
    failed_.store(true, std::memory_order_release);
}

void DemoFileWriter::run() {
    for(;;) {
        std::vector<uint8_t> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if(queue_.empty()) {
                done_.store(true, std::memory_order_release);
                return;
            }
            block = std::move(queue_.front());
            queue_.pop_front();
            queued_bytes_ -= block.size();
        }
        if(failed())
            continue; // drain without writing
        size_t done = 0;
        while(done < block.size()) {
            ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
            if(n < 0 && errno == EINTR)
                continue;
            if(n <= 0) {
                fail(std::string("write failed: ") + (n < 0 ? std::strerror(errno) : "no space written"));
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
}
