// SPDX-License-Identifier: GPL-3.0-or-later
// The korvid-server program's console: commands written to its standard input
// through a pipe while real ENet peers play on 127.0.0.1, the replies read
// from its standard output, and serving on after the end of input.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "common/child_process.h"
#include "server_fixture.h"

using namespace server_test;

namespace {

const std::string server_binary = std::string(KORVID_RUNTIME_DIR) + "/korvid-server";

// korvid-server with a pipe on its standard input, standard output (the
// console's replies) and standard error (the log) in files of their own.
struct PipedServer {
    ChildProcess child;
    // The write end of the pipe, owned by this struct; -1 once it is closed or before a start.
    int input = -1;
    std::string out_path, log_path;

    bool start(const std::vector<std::string>& args) {
        static int started = 0;
        std::string cwd = std::filesystem::current_path().string();
        std::string tag = std::to_string(getpid()) + "_" + std::to_string(started++);
        out_path = cwd + "/console_" + tag + ".out";
        log_path = cwd + "/console_" + tag + ".log";
        int fds[2];
        if(pipe(fds) != 0)
            return false;
        std::vector<std::string> argv_text = {server_binary};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for(std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int read_end = fds[0], write_end = fds[1];
        const char* out = out_path.c_str();
        const char* err = log_path.c_str();
        const pid_t pid = test_spawn(argv[0], argv.data(), environ, [read_end, write_end, out, err] {
            const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            return o >= 0 && e >= 0 && dup2(read_end, 0) == 0 && close(write_end) == 0 && dup2(o, 1) == 1 &&
                   dup2(e, 2) == 2;
        });
        close(fds[0]);
        input = fds[1];
        child.pid = pid;
        child.log_path = log_path;
        return pid > 0;
    }
    ~PipedServer() {
        close_input();
        child.stop();
    }
    void send(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input() {
        if(input >= 0)
            close(input);
        input = -1;
    }
    std::vector<std::string> output_lines() const {
        std::istringstream in(test_read_text(out_path));
        std::vector<std::string> lines;
        for(std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // The first reply line starting with `prefix` after line `from`, waiting a bounded time.
    std::optional<std::string> wait_line(const std::string& prefix, size_t from = 0, double seconds = 5.0) {
        std::optional<std::string> found;
        test_wait_until(
            [&] {
                auto lines = output_lines();
                for(size_t i = from; i < lines.size(); i++)
                    if(lines[i].rfind(prefix, 0) == 0) {
                        found = lines[i];
                        return true;
                    }
                return false;
            },
            seconds);
        return found;
    }
};

// Binding with port 0 lets the system choose a free UDP port, which is then read back. The socket
// is closed before returning so that the server can bind the same port. ENet must be initialised
// first.
uint16_t free_port() {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    enet_socket_bind(s, &a);
    ENetAddress bound{};
    enet_socket_get_address(s, &bound);
    enet_socket_destroy(s);
    return bound.port;
}

// The x of "pos=X,Y,Z" in a status line.
float status_x(const std::string& line) {
    // Skips the 4 characters of "pos=" and lets stof stop at the comma: "pos=12.5,3,9" gives 12.5.
    // A line without the field gives -1.
    size_t at = line.find("pos=");
    return at == std::string::npos ? -1.0f : std::stof(line.substr(at + 4));
}

} // namespace

TEST(ServerProgramConsole, CommandsThroughAPipeWhilePeersPlay) {
    enet_initialize();
    uint16_t port = free_port();
    PipedServer srv;
    ASSERT_TRUE(srv.start({"--port", std::to_string(port), "--bind", "127.0.0.1", "--map", terrain_file()}));

    TestClient walker, watcher;
    // The order of joining matters: the walker comes first and gets id 0, which the "#0 " lines
    // and the movement check rely on, and the watcher is then the #1 that is kicked below.
    auto spawn = walker.join(port, "Walker", 0);
    ASSERT_TRUE(spawn) << test_read_text(srv.log_path);
    ASSERT_TRUE(watcher.join(port, "Watcher", 1));
    ASSERT_EQ(spawn->player_id, 0);

    srv.send("help");
    EXPECT_TRUE(srv.wait_line("  kick ID [REASON]"));
    srv.send("status");
    auto before = srv.wait_line("#0 ");
    ASSERT_TRUE(before);
    EXPECT_NE(before->find("team=0 weapon=rifle health=100"), std::string::npos) << *before;
    EXPECT_NE(before->find("name=Walker"), std::string::npos) << *before;
    EXPECT_NEAR(status_x(*before), spawn->x, 0.01f);

    // Walking east: the server's step moves the walker; the watcher sees it.
    walker.send(PacketOrientationData{1.0f, 0.0f, 0.0f});
    walker.send(PacketInputData{0, INPUT_FORWARD});
    float seen_x = spawn->x;
    auto until = TestClient::now() + 5.0;
    // Ends when the watcher has seen the walker 3 units further along x, or after 5 seconds. The
    // walker is pumped as well, because its ENet connection is served by this same thread and its
    // input would otherwise not go out.
    while(TestClient::now() < until && seen_x < spawn->x + 3.0f) {
        walker.pump(5);
        auto r = watcher.wait_for(PacketWorldUpdate::id, 0.5, true);
        PacketWorldUpdate u;
        if(r && protocol_decode(r->payload, u))
            for(const WorldUpdatePlayer& p : u.players)
                if(p.player_id == 0)
                    seen_x = p.x;
    }
    EXPECT_GE(seen_x, spawn->x + 3.0f);
    walker.send(PacketInputData{0, 0});
    // The first status reply also starts with "#0 " and is still in the file. Searching from the
    // present line count skips it; without that the old position would be returned.
    size_t mark = srv.output_lines().size();
    srv.send("status");
    auto after = srv.wait_line("#0 ", mark);
    ASSERT_TRUE(after);
    EXPECT_GE(status_x(*after), spawn->x + 3.0f) << *after;

    // The blanks before the text are dropped and the one at its end is kept, so both sides of the
    // message are tested.
    srv.send("say  hello from the console ");
    auto said = watcher.wait_for(PacketChatMessage::id);
    ASSERT_TRUE(said);
    PacketChatMessage c;
    ASSERT_TRUE(protocol_decode(said->payload, c));
    EXPECT_EQ(c.message, "hello from the console ");

    // The reason travels as a system chat message and has to arrive before the disconnect, which
    // itself carries just a code. The chat is therefore awaited first.
    srv.send("kick 1 too much camping");
    auto reason = watcher.wait_for(PacketChatMessage::id);
    ASSERT_TRUE(reason);
    ASSERT_TRUE(protocol_decode(reason->payload, c));
    EXPECT_EQ(c.chat_type, CHAT_SYSTEM);
    EXPECT_EQ(c.player_id, PLAYER_ID_SERVER);
    EXPECT_EQ(c.message, "too much camping");
    EXPECT_EQ(watcher.wait_disconnect(), static_cast<uint32_t>(DisconnectCode::Kicked));
    EXPECT_TRUE(srv.wait_line("kicked #1: too much camping"));
    srv.send("bogus");
    EXPECT_TRUE(srv.wait_line("unknown command 'bogus' (try help)"));

    // At the end of input the server serves on: a newcomer still joins.
    srv.close_input();
    TestClient late;
    EXPECT_TRUE(late.join(port, "Late", 1));
    EXPECT_TRUE(srv.child.running());
    // An interrupt must lead to an orderly end with exit code 0, even with the console input
    // already closed.
    kill(srv.child.pid, SIGINT);
    EXPECT_EQ(srv.child.wait_exit(10), 0) << test_read_text(srv.log_path);
}
