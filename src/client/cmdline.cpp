// SPDX-License-Identifier: GPL-3.0-or-later
// The client's command line: getopt_long over the long options, the address
// form of the first argument, and the help and version texts.
#include "client/cmdline.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/version.h"

namespace {

// True for "-" and one or more letters: short options ("-h", "-v", "-hv"),
// never the "-ADDRESS" form.
bool short_options(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           std::all_of(arg.begin() + 1, arg.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

} // namespace

CommandLine cmdline_parse(int argc, char** argv) {
    CommandLine out;
    if(argc < 2)
        return out;
    const std::string_view first = argv[1];
    if(!first.starts_with("--") && !short_options(first)) {
        // The address forms: a link as it stands ("zev://HOST:PORT", what a
        // desktop hands over), or the first argument less its first character
        // ("-zev://HOST:PORT", "-HOST:PORT").
        if(first.starts_with("zev://")) {
            out.has_address = true;
            out.address = first;
            return out;
        }
        if(first.size() > 1 && (first[0] == '-' || first.substr(1).starts_with("zev://"))) {
            out.has_address = true;
            out.address = first.substr(1);
            return out;
        }
        out.action = CommandLineAction::UsageError;
        out.error = "'" + std::string(first) + "' is neither an option nor a server address";
        out.show_usage = true;
        return out;
    }
    static const std::array<option, 3> options = {{
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    }};
    // getopt_long may permute the vector it is given: hand it a copy, and
    // restart its scan (optind 0) so that every call reads from the start.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    optind = 0;
    opterr = 0;
    for(;;) {
        const int c = getopt_long(argc, args.data(), "+hv", options.data(), nullptr);
        if(c == -1)
            break;
        if(c == 'h' && out.action != CommandLineAction::Version) {
            out.action = CommandLineAction::Help;
        } else if(c == 'v' && out.action != CommandLineAction::Help) {
            out.action = CommandLineAction::Version;
        } else if(c == '?') {
            out.action = CommandLineAction::UsageError;
            // optopt: 0 for an unknown long option, the option's letter for a
            // known one given a value, the letter itself for an unknown short one.
            const std::string last = args[static_cast<size_t>(optind - 1)];
            const std::string name = last.substr(0, last.find('='));
            if(optopt == 0)
                out.error = "unknown option '" + name + "'";
            else if(last.rfind("--", 0) == 0 && name != last)
                out.error = "option '" + name + "' takes no value";
            else
                out.error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            return out;
        }
    }
    if(optind < argc) {
        out.action = CommandLineAction::UsageError;
        out.error = std::string("unexpected argument '") + args[static_cast<size_t>(optind)] + "'";
    }
    return out;
}

std::string cmdline_usage_text() {
    return "Usage: korvid                     [server browser]\n"
           "       korvid -zev://<ip>:<port>  [custom address]\n"
           "       korvid zev://<ip>:<port>\n"
           "\n"
           "Starts the Korvid client on the server browser, or joins the server at\n"
           "<ip>:<port> at once.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n";
}

std::string cmdline_version_text() {
    return "korvid " KORVID_VERSION "\n";
}
