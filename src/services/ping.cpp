// SPDX-License-Identifier: GPL-3.0-or-later
// Server ping: the ping thread, its sockets, the retry rules and the reading
// of local-network answers.
#include "services/ping.h"

#include <chrono>
#include <cstring>
#include <unordered_map>

#include <enet/enet.h>

#include "base/log.h"

// Measures server round trips on a thread of its own. A request is queued and its first "HELLO"
// sent on the caller's thread; the ping thread moves it into a table that it alone owns, matches
// answers to it by sender address, and resends or drops it when silence lasts. Between those steps
// it polls the second socket for answers to the one broadcast. The queue and its mutex carry the
// records between threads, while the sockets are used by both, so they must exist before the
// thread starts and outlive it.
struct PingSockets {
    ENetSocket ping = ENET_SOCKET_NULL; // "HELLO" out, "HI" back
    ENetSocket lan = ENET_SOCKET_NULL;  // "HELLOLAN" out, server descriptions back
    ~PingSockets() {
        if(ping != ENET_SOCKET_NULL)
            enet_socket_destroy(ping);
        if(lan != ENET_SOCKET_NULL)
            enet_socket_destroy(lan);
    }
};

// Defined here rather than in the header because the `unique_ptr` member needs the complete
// `PingSockets` type to destroy it.
Ping::Ping() = default;
Ping::~Ping() {
    // Destroying a `std::thread` that is still joinable ends the program, so the join has to come
    // first.
    ping_stop(*this);
}

namespace {

constexpr size_t PING_DATAGRAM_MAX = 512;

float steady_seconds() {
    // Counting from the first call keeps the numbers small, which leaves a `float` enough
    // precision for milliseconds.
    static const auto epoch = std::chrono::steady_clock::now();
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - epoch).count();
}

// ENet keeps `host` in network byte order, so the first octet must come first in memory. Writing
// single bytes gives that on any machine: 0x0100007F becomes 127, 0, 0, 1. The port stays in host
// order.
ENetAddress enet_address_of(uint32_t ipv4, uint16_t port) {
    ENetAddress a{};
    uint8_t b[4] = {static_cast<uint8_t>(ipv4), static_cast<uint8_t>(ipv4 >> 8), static_cast<uint8_t>(ipv4 >> 16),
                    static_cast<uint8_t>(ipv4 >> 24)};
    std::memcpy(&a.host, b, 4);
    a.port = port;
    return a;
}

uint32_t ipv4_of(const ENetAddress& a) {
    uint8_t b[4];
    std::memcpy(b, &a.host, 4);
    // The top byte is widened first, because shifting an `int` of 128 or more by 24 would not fit
    // a signed 32-bit value.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t key_of(uint32_t ipv4, uint16_t port) {
    // The port fills the low 16 bits and the address the bits above, so no two servers share a
    // key.
    return (static_cast<uint64_t>(ipv4) << 16) | port;
}

void send_text(ENetSocket s, const ENetAddress& to, const char* text) {
    ENetBuffer b;
    b.data = const_cast<char*>(text);
    b.dataLength = std::strlen(text);
    // The terminating NUL is not sent. The result is ignored: a lost "HELLO" to a server is
    // covered by the retries.
    enet_socket_send(s, &to, &b, 1);
}

ENetSocket open_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(s == ENET_SOCKET_NULL)
        return s;
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    any.port = 0;
    // Non-blocking mode is essential: one thread serves both sockets in turn, and a receive that
    // waited on one would hold up the other and the stop.
    if(enet_socket_bind(s, &any) < 0 || enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1) < 0 ||
       (broadcast && enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1) < 0)) {
        enet_socket_destroy(s);
        return ENET_SOCKET_NULL;
    }
    return s;
}

using Pending = std::unordered_map<uint64_t, PingRecord>;

// Moves the queued records into the table. An idle thread (empty table, the
// discovery window over) sleeps here until a record or the stop arrives.
void take_requests(Ping& p, Pending& pending, float start) {
    // The lock is held only in this function, so socket work and the result handler run without it
    // and `ping_request` is not kept waiting by them.
    std::unique_lock lock(p.queue.mutex);
    if(p.queue.records.empty() && pending.empty() && ping_now(p) - start >= PING_DISCOVERY_SECONDS)
        p.queue.wake.wait(lock, [&] { return !p.queue.records.empty() || p.stop.load(); });
    // A new request for an address already in the table replaces the old record, which also starts
    // its retries and its time afresh.
    for(const PingRecord& r : p.queue.records)
        pending[key_of(r.ipv4, r.port)] = r;
    p.queue.records.clear();
}

void receive_answers(Ping& p, Pending& pending) {
    uint8_t data[PING_DATAGRAM_MAX];
    for(;;) {
        ENetAddress from{};
        ENetBuffer b{data, sizeof data};
        int n = enet_socket_receive(p.sockets->ping, &from, &b, 1);
        // Zero means nothing is waiting, which is the normal way out of the loop.
        if(n <= 0)
            return;
        auto it = pending.find(key_of(ipv4_of(from), from.port));
        if(it == pending.end())
            continue; // not a server we asked
        if(ping_answer_ok(data, static_cast<size_t>(n))) {
            // The time runs from the latest "HELLO", not the first. The handler gets a pointer
            // into the table's record, so the erase must come after the call.
            if(p.config.on_result)
                p.config.on_result(nullptr, ping_now(p) - it->second.sent_time, it->second.text);
            pending.erase(it);
        } else {
            // A wrong answer uses up a try but leaves `sent_time` alone, so the next "HELLO" still
            // waits for the timeout.
            it->second.tries++;
        }
    }
}

// With no answer at all, "HELLO" goes out at 0 s and again just after 2, 4 and 6 s; just after 8 s
// `tries` is 3 and the record is dropped without a call to the handler.
void retry_or_drop(Ping& p, Pending& pending) {
    float now = ping_now(p);
    bool removed = false;
    for(auto it = pending.begin(); it != pending.end();) {
        PingRecord& r = it->second;
        if(now - r.sent_time <= PING_RETRY_SECONDS) {
            ++it;
        } else if(r.tries < PING_MAX_RETRIES) {
            send_text(p.sockets->ping, enet_address_of(r.ipv4, r.port), "HELLO");
            r.tries++;
            r.sent_time = now;
            log_warn("Ping timeout on %s, retrying", r.text);
            ++it;
        } else {
            // `erase` returns the next element; the erased iterator must not be advanced.
            it = pending.erase(it);
            removed = true;
        }
    }
    // Lets the emptied table give back buckets that a long list made it grow.
    if(removed && pending.empty())
        pending.rehash(0);
}

// Takes at most one datagram per pass; further ones wait in the socket for the next pass.
void receive_local_server(Ping& p, float start) {
    char data[PING_DATAGRAM_MAX];
    ENetAddress from{};
    ENetBuffer b{data, sizeof data};
    int n = enet_socket_receive(p.sockets->lan, &from, &b, 1);
    if(n <= 0)
        return;
    // There is no send time per server, so a local server's ping is the time since the broadcast.
    float seconds = ping_now(p) - start;
    ServerEntry entry;
    if(!serverlist_lan_entry(std::string_view(data, static_cast<size_t>(n)), ipv4_of(from), from.port,
                             serverlist_ping_ms(seconds), entry))
        return; // not a server description
    if(p.config.on_result)
        p.config.on_result(&entry, seconds, nullptr);
}

void broadcast(Ping& p) {
    ENetAddress to{};
    if(enet_address_set_host_ip(&to, p.config.lan_address.c_str()) != 0) {
        log_error("LAN discovery address '%s' is not an IPv4 address; no local servers are searched",
                  p.config.lan_address.c_str());
        return;
    }
    for(int i = 0; i < p.config.lan_port_count; i++) {
        to.port = static_cast<uint16_t>(p.config.lan_port_first + i);
        send_text(p.sockets->lan, to, "HELLOLAN");
    }
}

void ping_thread(Ping& p) {
    broadcast(p);
    // Read after the broadcast, this starts both the discovery window and the local servers' round
    // trips.
    float start = ping_now(p);
    Pending pending;
    pending.reserve(64);
    while(!p.stop) {
        take_requests(p, pending, start);
        // The wait above also ends on a stop, which should not cost another pass over the sockets.
        if(p.stop)
            break;
        receive_answers(p, pending);
        retry_or_drop(p, pending);
        receive_local_server(p, start);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// The size is tested before the bytes are read. "HI!" is refused, while "HI", NUL, "x" passes.
bool ping_answer_ok(const uint8_t* data, size_t size) {
    if(size == 2)
        return data[0] == 'H' && data[1] == 'I';
    return size >= 3 && data[0] == 'H' && data[1] == 'I' && data[2] == 0;
}

float ping_now(const Ping& ping) {
    return ping.config.clock ? ping.config.clock() : steady_seconds();
}

bool ping_init(Ping& ping, PingConfig config) {
    // A running thread reads `config` and the sockets, so it has to be gone before either is
    // replaced.
    ping_stop(ping);
    ping.config = std::move(config);
    // The last port must fit 16 bits: 65526 with 10 ports ends at 65535 and passes, 65527 with 10
    // does not. A count of 0 only turns the broadcast off; listed servers are still pinged.
    if(ping.config.lan_port_count < 0 || ping.config.lan_port_count > 64 ||
       ping.config.lan_port_first + ping.config.lan_port_count > 65536)
        ping.config.lan_port_count = 0;
    enet_initialize();
    auto sockets = std::make_unique<PingSockets>();
    sockets->ping = open_socket(false);
    sockets->lan = open_socket(true);
    // On failure the local owner closes whichever socket did open, and `ping.sockets` stays null,
    // which makes `ping_request` do nothing.
    if(sockets->ping == ENET_SOCKET_NULL || sockets->lan == ENET_SOCKET_NULL) {
        log_error("Cannot open the ping sockets; servers are listed without ping");
        return false;
    }
    ping.sockets = std::move(sockets);
    // `ping_stop` left this true, and the new thread would end at once if it were not cleared
    // first.
    ping.stop = false;
    ping.thread = std::thread(ping_thread, std::ref(ping));
    return true;
}

void ping_request(Ping& ping, const PingRecord& record) {
    if(!ping.sockets)
        return;
    {
        std::lock_guard lock(ping.queue.mutex);
        // Queued before the "HELLO" leaves, so the thread can know the record by the time its
        // answer arrives.
        ping.queue.records.push_back(record);
    }
    ping.queue.wake.notify_one();
    send_text(ping.sockets->ping, enet_address_of(record.ipv4, record.port), "HELLO");
}

void ping_clear_queue(Ping& ping) {
    std::lock_guard lock(ping.queue.mutex);
    // Records the thread has already taken stay in its table and may still be retried and
    // reported.
    ping.queue.records.clear();
}

void ping_stop(Ping& ping) {
    {
        std::lock_guard lock(ping.queue.mutex);
        // Set under the queue's mutex so that it cannot fall between the thread's check of its
        // condition and its sleep, where the wake-up would be lost and the join would hang.
        ping.stop = true;
    }
    ping.queue.wake.notify_all();
    if(ping.thread.joinable())
        ping.thread.join();
    // Closed only after the join, since the thread uses the sockets until it ends.
    ping.sockets.reset();
}
