// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server entry: the command line and settings file, the console log,
// the service loop with the admin commands on standard input, the ban file in
// the state folder, a settings reload on SIGHUP and a clean stop on SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curl/curl.h>
#include <enet/enet.h>
#include <unistd.h>

#include "base/file.h"
#include "base/log.h"
#include "server/admin.h"
#include "server/commandline.h"
#include "server/listservice.h"
#include "server/record.h"
#include "server/reload.h"
#include "server/server.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t reload_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

void on_hangup(int) {
    reload_requested = 1;
}

// The folder the server keeps its state in (the ban file): the one systemd
// gives a service (the first of STATE_DIRECTORY), else the working directory.
std::string state_dir() {
    const char* given = std::getenv("STATE_DIRECTORY");
    std::string dir = given ? given : "";
    dir = dir.substr(0, dir.find(':'));
    return dir.empty() ? "." : dir;
}

// SIGHUP: the command line and the settings file read again, and what a
// running match can take applied. A file that no longer reads changes nothing.
void reload_settings(Server& server, int argc, char** argv) {
    CommandLine again = server_command_line(argc, argv);
    if(again.action != CommandAction::Run) {
        log_error("settings not reloaded: %s", again.error.c_str());
        return;
    }
    const std::vector<std::string> lines = server_reload(server, again.options);
    for(const std::string& line : lines)
        log_info("reload: %s", line.c_str());
    log_info("settings reloaded%s", lines.empty() ? ": nothing changed" : "");
}

// The folder of this program (the runtime directory with png/news.png).
std::string program_dir() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if(n <= 0)
        return ".";
    path.resize(size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The news picture: beside the program in a build's runtime folder, else in
// the installed asset folder.
std::string news_picture() {
    std::string beside = program_dir() + "/png/news.png";
    if(file_is_regular(beside.c_str()))
        return beside;
    return program_dir() + "/" KORVID_INSTALL_ASSETS "/png/news.png";
}

// The address other programs reach this server at, for its list row.
std::string public_host(const ServerOptions& o) {
    return o.bind_address.empty() || o.bind_address == "0.0.0.0" ? "127.0.0.1" : o.bind_address;
}

bool start_list_service(ListService& service, const Server& server, const ListOptions& l) {
    if(l.list_port < 0)
        return true;
    ListServiceOptions lo;
    lo.bind_address = server.options.bind_address.empty() ? "127.0.0.1" : server.options.bind_address;
    lo.port = static_cast<uint16_t>(l.list_port);
    lo.expiry = l.expiry;
    lo.news_picture = news_picture();
    lo.join_url = listservice_entry_of(server, public_host(server.options)).identifier;
    return listservice_start(service, lo);
}

} // namespace

int main(int argc, char** argv) {
    CommandLine command = server_command_line(argc, argv);
    switch(command.action) {
    case CommandAction::Help: std::fputs(server_usage().c_str(), stdout); return 0;
    case CommandAction::Version: std::printf("%s\n", server_version_text().c_str()); return 0;
    case CommandAction::Fail:
        // A usage error is the caller's to read, as the other programs print it.
        std::fprintf(stderr, "korvid-server: %s\nTry 'korvid-server --help' for more information.\n",
                     command.error.c_str());
        return COMMANDLINE_USAGE_EXIT;
    case CommandAction::Run: break;
    }
    const ServerOptions& options = command.options;
    const ListOptions& list_options = command.list;
    if(enet_initialize() != 0) {
        log_fatal("cannot initialise ENet");
        return 1;
    }
    std::atexit(enet_deinitialize);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(curl_global_cleanup);
    Server server;
    if(!server_prepare(server, options))
        return 1;
    if(!server_admin_load_bans(server, state_dir() + "/" + ADMIN_BAN_FILE_NAME))
        return 1;
    if(!server_listen(server))
        return 1;
    if(!options.record_dir.empty() && !server_record_start(server))
        return 1;
    ListService list_service;
    if(!start_list_service(list_service, server, list_options))
        return 1;
    Announcer announcer;
    announcer.url = list_options.announce;
    announcer.interval = list_options.interval;
    double next_self = 0;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_hangup);
    ConsoleInput console;
    while(!stop_requested) {
        if(reload_requested) {
            reload_requested = 0;
            reload_settings(server, argc, argv);
        }
        server_service(server, 10);
        double now = server_clock();
        announce_poll(announcer, server, now);
        if(list_service.daemon && now >= next_self) {
            listservice_set_self(list_service, listservice_entry_of(server, public_host(server.options)));
            next_self = now + 1;
        }
        for(const std::string& line : console_poll(console)) {
            for(const std::string& reply : server_console_command(server, line))
                std::printf("%s\n", reply.c_str());
            std::fflush(stdout);
        }
    }
    log_info("stopping on signal");
    announcer.transfer.reset();
    listservice_stop(list_service);
    server_shutdown(server);
    server_record_stop(server);
    return 0;
}
