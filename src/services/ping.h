// SPDX-License-Identifier: GPL-3.0-or-later
// Server ping: the background thread with its two UDP sockets that times
// "HELLO"/"HI" round trips to listed servers, retries and gives up, and finds
// servers on the local network with a "HELLOLAN" broadcast. Results go to the
// handler installed at start; the thread is joined by `ping_stop`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "services/serverlist.h"

// One server to ping, copied by value through the queue.
struct PingRecord {
    uint32_t ipv4 = 0; // first octet in the lowest byte
    uint16_t port = 0;
    char text[64] = {};  // the identifier as listed: the key results are reported under
    float sent_time = 0; // clock seconds of the last "HELLO"
    int tries = 0;       // retries so far, wrong answers included
};

// Called on the ping thread: (none, seconds, identifier) for an answered ping;
// (entry, seconds since the broadcast, none) for a server on the local network.
using PingResult = std::function<void(const ServerEntry* entry, float seconds, const char* identifier)>;

constexpr float PING_RETRY_SECONDS = 2.0f;     // silence before a retry
constexpr int PING_MAX_RETRIES = 3;            // then the record is dropped
constexpr float PING_DISCOVERY_SECONDS = 8.0f; // the thread stays awake this long after the broadcast

struct PingConfig {
    // Where "HELLOLAN" goes: the local broadcast for players; tests and the
    // scripts run on shared machines use a loopback address.
    std::string lan_address = "255.255.255.255";
    uint16_t lan_port_first = 32882; // ports lan_port_first .. + lan_port_count - 1
    int lan_port_count = 10;
    float (*clock)() = nullptr; // seconds; the window timer in the client, a steady clock when none
    PingResult on_result;
};

// Requests from the main thread to the ping thread.
struct PingQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PingRecord> records;
};

struct PingSockets; // the two UDP sockets

struct Ping {
    PingConfig config;
    PingQueue queue;
    std::unique_ptr<PingSockets> sockets;
    std::atomic<bool> stop{false};
    std::thread thread;
    Ping();
    ~Ping(); // stops the thread and closes the sockets
    Ping(const Ping&) = delete;
    Ping& operator=(const Ping&) = delete;
};

// Opens both sockets (the LAN one allowed to broadcast) and starts the thread,
// which sends the broadcast at once. False (logged) when a socket cannot be made.
bool ping_init(Ping& ping, PingConfig config);

// The current clock reading in seconds.
float ping_now(const Ping& ping);

// Queues a record for the thread and sends its first "HELLO" now.
void ping_request(Ping& ping, const PingRecord& record);

// Drops the queued records the thread has not taken yet.
void ping_clear_queue(Ping& ping);

// Ends the thread, waits for it and closes the sockets; safe to call twice.
void ping_stop(Ping& ping);

// "HI", or "HI" and a NUL and anything: the answer to "HELLO".
bool ping_answer_ok(const uint8_t* data, size_t size);
