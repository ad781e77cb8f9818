// SPDX-License-Identifier: GPL-3.0-or-later
// The ping thread: answers checked byte by byte, retries and giving up on a
// clock the test moves, and a real korvid-server answering "HELLO" and the
// "HELLOLAN" broadcast on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "server_process.h"
#include "services/ping.h"

using namespace services_test;

namespace {

std::atomic<float> fake_now{0};
float fake_clock() {
    return fake_now.load();
}

// What the ping thread reported.
struct Results {
    std::mutex mutex;
    std::vector<std::string> answered; // identifiers
    std::vector<float> seconds;
    std::vector<ServerEntry> local;

    PingResult handler() {
        return [this](const ServerEntry* entry, float s, const char* id) {
            std::lock_guard l(mutex);
            if(entry)
                local.push_back(*entry);
            if(id) {
                answered.push_back(id);
                seconds.push_back(s);
            }
        };
    }
    size_t answers() {
        std::lock_guard l(mutex);
        return answered.size();
    }
    size_t locals() {
        std::lock_guard l(mutex);
        return local.size();
    }
};

template <class Cond>
bool wait_for(Cond cond, double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < until) {
        if(cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

PingRecord record_for(uint16_t port, const char* text) {
    PingRecord r;
    r.ipv4 = 0x0100007F;
    r.port = port;
    std::snprintf(r.text, sizeof r.text, "%s", text);
    r.sent_time = fake_now;
    return r;
}

// A ping thread on the fake clock that searches no local servers.
PingConfig quiet_config(Results& results) {
    PingConfig c;
    c.lan_address = "127.0.0.1";
    c.lan_port_count = 0;
    c.clock = fake_clock;
    c.on_result = results.handler();
    return c;
}

// Waits for one "HELLO" at the responder; false after a quiet `ms`.
bool hello_arrives(const UdpSocket& responder, uint16_t& from, int ms = 3000) {
    std::string bytes;
    return responder.receive(bytes, from, ms) && bytes == "HELLO";
}

} // namespace

TEST(PingAnswer, ComparedByteByByte) {
    struct Case {
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"HI", true},
        {std::string("HI\0", 3), true},
        {std::string("HI\0more", 7), true},
        {"H", false},
        {"HEY", false},
        {"HIX", false},
        {"hi", false},
        {"", false},
        {"I", false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ping_answer_ok(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.ok);
    }
}

TEST(PingThread, SilentServerIsAskedFourTimesThenDropped) {
    fake_now = 100;
    Results results;
    Ping ping;
    ASSERT_TRUE(ping_init(ping, quiet_config(results)));
    UdpSocket responder;
    testing::internal::CaptureStderr();
    ping_request(ping, record_for(responder.port, "zev://127.0.0.1:silent"));
    uint16_t from = 0;
    ASSERT_TRUE(hello_arrives(responder, from)); // the first one, sent by the caller
    for(int retry = 1; retry <= 3; retry++) {
        SCOPED_TRACE(retry);
        fake_now = 100 + 2.1f * static_cast<float>(retry);
        EXPECT_TRUE(hello_arrives(responder, from));
    }
    fake_now = 100 + 2.1f * 4;
    EXPECT_FALSE(hello_arrives(responder, from, 300));
    fake_now = 200;
    EXPECT_FALSE(hello_arrives(responder, from, 300));
    ping_stop(ping);
    std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for(size_t at = log.find("Ping timeout on zev://127.0.0.1:silent, retrying"); at != std::string::npos;
        at = log.find("Ping timeout on zev://127.0.0.1:silent, retrying", at + 1))
        lines++;
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(results.answers(), 0u);
}

TEST(PingThread, WrongAnswerCountsAsATry) {
    fake_now = 100;
    Results results;
    Ping ping;
    ASSERT_TRUE(ping_init(ping, quiet_config(results)));
    UdpSocket responder;
    ping_request(ping, record_for(responder.port, "zev://127.0.0.1:wrong"));
    uint16_t from = 0;
    // A single "H" is not an answer; nor is a stranger's "HI".
    ASSERT_TRUE(hello_arrives(responder, from));
    responder.send_to(from, "H");
    UdpSocket stranger;
    stranger.send_to(from, "HI");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(results.answers(), 0u);
    // The retry gets "HI": reported once, timed from the retry.
    fake_now = 102.5f;
    ASSERT_TRUE(hello_arrives(responder, from));
    fake_now = 102.75f;
    responder.send_to(from, "HI");
    ASSERT_TRUE(wait_for([&] { return results.answers() == 1; }));
    EXPECT_EQ(results.answered[0], "zev://127.0.0.1:wrong");
    EXPECT_FLOAT_EQ(results.seconds[0], 0.25f);
    // An answered record is gone: later answers report nothing.
    responder.send_to(from, "HI");
    fake_now = 110;
    EXPECT_FALSE(hello_arrives(responder, from, 300));
    EXPECT_EQ(results.answers(), 1u);
}

TEST(PingThread, ClearedQueueAndCleanStop) {
    fake_now = 100;
    Results results;
    {
        Ping ping;
        ASSERT_TRUE(ping_init(ping, quiet_config(results)));
        // Past the discovery window with nothing to do, the thread sleeps on
        // the queue; stopping wakes and joins it.
        fake_now = 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ping_clear_queue(ping);
        ping_stop(ping);
        EXPECT_FALSE(ping.thread.joinable());
        ping_stop(ping); // twice is harmless
        ASSERT_TRUE(ping_init(ping, quiet_config(results)));
    } // the destructor stops the second thread
    EXPECT_EQ(results.answers(), 0u);
}

TEST(PingThread, RealServerAnswersHelloAndLanDiscovery) {
    uint16_t port = free_udp_port();
    ASSERT_NE(port, 0);
    ServerProcess server(port, "Ping test server");
    ASSERT_TRUE(server.wait_ready());

    Results results;
    PingConfig c;
    c.lan_address = "127.0.0.1"; // never a real broadcast here
    c.lan_port_first = port;
    c.lan_port_count = 1;
    c.on_result = results.handler();
    Ping ping;
    ASSERT_TRUE(ping_init(ping, c));
    PingRecord r;
    r.ipv4 = 0x0100007F;
    r.port = port;
    std::snprintf(r.text, sizeof r.text, "zev://127.0.0.1:%u", port);
    r.sent_time = ping_now(ping);
    ping_request(ping, r);

    ASSERT_TRUE(wait_for([&] { return results.answers() == 1 && results.locals() == 1; }, 20));
    std::lock_guard l(results.mutex);
    EXPECT_EQ(results.answered[0], r.text);
    EXPECT_GE(results.seconds[0], 0.0f);
    const ServerEntry& e = results.local[0];
    EXPECT_EQ(serverlist_text(e.name), "Ping test server");
    EXPECT_EQ(serverlist_text(e.country), "LAN");
    EXPECT_EQ(serverlist_text(e.identifier), "zev://16777343:" + std::to_string(port));
    EXPECT_EQ(serverlist_text(e.game_mode), "ctf");
    EXPECT_EQ(e.players_current, 0);
    EXPECT_EQ(e.players_max, 12);
    EXPECT_GE(e.ping, 0);
}
