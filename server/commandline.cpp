// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server command line: the flags read with getopt_long, checked with
// the same rules as the settings file and applied after it.
#include "server/commandline.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "server/match.h"
#include "server/serverconfig.h"

namespace {

// getopt_long values of the long-only flags (above every character).
enum Flag : int {
    // Plain 'h', so that -h and --help come back from getopt_long as the same value and share one
    // case.
    FLAG_HELP = 'h',
    FLAG_VERSION = 256,
    FLAG_CONFIG,
    FLAG_MAP,
    FLAG_SEED,
    FLAG_ROTATION,
    FLAG_ADMIN_PASSWORD_FILE,
    FLAG_LIST_SERVICE,
    FLAG_ANNOUNCE,
    FLAG_DISCOVERY_PUBLIC,
    FLAG_ADMIN_PASSWORD, // refused: a password on the command line shows in ps
    FLAG_SETTING,        // every flag whose value a settings file key also takes
    // Test options: for the client's whole-program tests, never on a real game.
    FLAG_REFUSE_REVISION,
    FLAG_KICK_AFTER,
    FLAG_KICK_REASON,
    FLAG_SEND_UNKNOWN_PACKET,
    FLAG_MAP_BOMB,
    FLAG_LIST_EXPIRY,
    FLAG_ANNOUNCE_INTERVAL,
};

// The flags of settings file keys: --max-players sets max_players.
constexpr std::array<const char*, 15> SETTING_FLAGS = {
    "name", "port", "bind",           "max-players", "mode",   "capture-limit",     "respawn-time",       "time-limit",
    "motd", "bots", "bot-difficulty", "fog-color",   "record", "record-file-limit", "record-folder-limit"};

// Built on the first call and kept for the whole run. The entries hold bare pointers to string
// literals, so the names stay valid as long as the table does.
const std::vector<option>& long_options() {
    static const std::vector<option> table = [] {
        std::vector<option> t = {
            {"help", no_argument, nullptr, FLAG_HELP},
            {"version", no_argument, nullptr, FLAG_VERSION},
            {"config", required_argument, nullptr, FLAG_CONFIG},
            {"map", required_argument, nullptr, FLAG_MAP},
            {"seed", required_argument, nullptr, FLAG_SEED},
            {"rotation", required_argument, nullptr, FLAG_ROTATION},
            {"admin-password-file", required_argument, nullptr, FLAG_ADMIN_PASSWORD_FILE},
            // Listed so that it is not taken as an abbreviation of the file flag.
            {"admin-password", required_argument, nullptr, FLAG_ADMIN_PASSWORD},
            {"list-service", required_argument, nullptr, FLAG_LIST_SERVICE},
            {"announce", required_argument, nullptr, FLAG_ANNOUNCE},
            {"discovery-public", no_argument, nullptr, FLAG_DISCOVERY_PUBLIC},
            {"refuse-revision", required_argument, nullptr, FLAG_REFUSE_REVISION},
            {"kick-after", required_argument, nullptr, FLAG_KICK_AFTER},
            {"kick-reason", required_argument, nullptr, FLAG_KICK_REASON},
            {"send-unknown-packet", no_argument, nullptr, FLAG_SEND_UNKNOWN_PACKET},
            {"map-bomb", no_argument, nullptr, FLAG_MAP_BOMB},
            {"list-expiry", required_argument, nullptr, FLAG_LIST_EXPIRY},
            {"announce-interval", required_argument, nullptr, FLAG_ANNOUNCE_INTERVAL},
        };
        // These flags all return FLAG_SETTING, so only the name tells them apart. That is why
        // read_flags keeps the name beside the value. A new settings key needs an entry in
        // SETTING_FLAGS and no case in apply.
        for(const char* name : SETTING_FLAGS)
            t.push_back({name, required_argument, nullptr, FLAG_SETTING});
        // getopt_long finds the end of the table by this all-zero entry, so it has to stay last.
        t.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return table;
}

// One flag as given: its getopt value, its name (without "--") and value.
struct Given {
    int flag;
    // The full name from the table even when the flag was abbreviated: --max-p 8 is kept as
    // "max-players".
    std::string name;
    // Empty for a flag that takes no value.
    std::string value;
};

// Takes plain decimal seconds from 0 to 86400 and leaves `out` alone on failure. The whole text
// must be used up: "2.5" passes, while "2.5s" and "1e3" stop early at the letter and are refused.
// from_chars also reads "inf" and "nan", and a NaN would slip through both range comparisons,
// hence the isfinite test.
bool parse_seconds(const std::string& text, double& out) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if(text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > 86400)
        return false;
    out = v;
    return true;
}

// The same whole-text rule for integers, with both bounds included. A number too large for long is
// reported through ec, and `out` changes only on success.
bool parse_whole(const std::string& text, long min, long max, long& out) {
    long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if(text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

// The flag named by a getopt error: the argument it stopped at.
std::string bad_option(int argc, char** argv) {
    // getopt_long has already stepped past the long option it rejects, so the culprit is one back.
    // The bounds keep argv[0] and anything past the end from being named.
    int at = optind - 1;
    std::string text = at > 0 && at < argc ? argv[at] : "?";
    // For a short option optopt holds the character itself, below 256. The "--" test is for
    // --help=x: optopt is 'h' there too, but the long form is what was typed.
    if(optopt && optopt < 256 && text.rfind("--", 0) != 0)
        text = std::string("-") + static_cast<char>(optopt);
    // Drops an attached value, so --help=x is reported as --help. Without a '=' the whole text
    // stays.
    return text.substr(0, text.find('='));
}

// Reads argv into `given`; false with `error` set on a usage error.
bool read_flags(int argc, char** argv, std::vector<Given>& given, std::string& error) {
    const std::vector<option>& table = long_options();
    optind = 0; // glibc: a full fresh start, so the parse can run more than once
    // Keeps getopt_long from printing its own messages; the caller gets the text through `error`
    // instead.
    opterr = 0;
    for(;;) {
        // Stays -1 when a short option matched, since only long options set it.
        int index = -1;
        // The leading ':' makes a missing value return ':' instead of '?', so the two errors can
        // be worded differently.
        int c = getopt_long(argc, argv, ":h", table.data(), &index);
        if(c == -1)
            break;
        if(c == ':') {
            error = "option '" + bad_option(argc, argv) + "' needs a value";
            return false;
        }
        if(c == '?') {
            std::string name = bad_option(argc, argv);
            // '?' stands both for an unknown flag and for a value given to a flag that takes none.
            // For long flags optopt separates them: --help=x sets it to the flag's value,
            // --bogus=1 leaves it 0 and is reported as unknown.
            bool takes_none = optopt && optind > 0 && optind <= argc &&
                              std::string_view(argv[optind - 1]).find('=') != std::string_view::npos;
            error = takes_none ? "option '" + name + "' takes no value" : "unknown option '" + name + "'";
            return false;
        }
        std::string name = index >= 0 ? table[index].name : "help";
        // optarg is null for a flag without a value, and a std::string must not be built from
        // null.
        given.push_back({c, name, optarg ? optarg : ""});
    }
    // By default glibc moves plain arguments behind the options, so a stray word is found here
    // even if it stood before a flag.
    if(optind < argc) {
        error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return false;
    }
    return true;
}

// Turns a flag name into its settings key: "capture-limit" becomes "capture_limit". It works on a
// copy, so error messages still show the flag with its dashes.
std::string flag_key(const std::string& name) {
    std::string key = name;
    for(char& c : key)
        c = c == '-' ? '_' : c;
    return key;
}

// Applies one flag; "" or the error.
std::string apply(CommandLine& cl, const Given& g, bool& rotation_from_flags) {
    ServerOptions& o = cl.options;
    ListOptions& l = cl.list;
    // Builds, for example, "bad value '0' for --list-service: expected a TCP port from 1 to
    // 65535". With an empty reason the colon is left off.
    auto bad = [&](const std::string& why) {
        return "bad value '" + g.value + "' for --" + g.name + (why.empty() ? "" : ": " + why);
    };
    long n = 0;
    switch(g.flag) {
    case FLAG_SETTING: {
        std::string why = serverconfig_set(o, flag_key(g.name), g.value);
        // An empty `why` means the value was accepted, and is returned as this function's own
        // success.
        return why.empty() ? why : bad(why);
    }
    case FLAG_MAP: o.map_path = g.value; return {};
    case FLAG_SEED:
        if(!parse_whole(g.value, 0, 4294967295L, n))
            return bad("expected a whole number from 0 to 4294967295");
        // parse_whole has capped n at 4294967295, the largest uint32_t, so the cast loses nothing.
        o.seed = static_cast<uint32_t>(n);
        // Tells an explicit --seed 0 from no seed at all; server_command_line needs this before it
        // lets the rotation choose the first map.
        o.seed_given = true;
        return {};
    case FLAG_ROTATION: {
        // Only the first --rotation clears the list and later ones append. With --rotation a.vxl
        // --rotation seed:7 exactly those two entries remain, in that order. The caller holds the
        // bool so that it lasts across calls.
        if(!rotation_from_flags)
            o.rotation.clear(); // the flags' rotation replaces the file's
        rotation_from_flags = true;
        RotationEntry entry;
        std::string why = serverconfig_rotation_entry(g.value, entry);
        if(!why.empty())
            return why;
        o.rotation.push_back(entry);
        return {};
    }
    case FLAG_ADMIN_PASSWORD_FILE: return serverconfig_read_password(g.value, o.admin_password);
    case FLAG_ADMIN_PASSWORD:
        return "--admin-password is not taken (a password on the command line shows in ps): use "
               "--admin-password-file FILE or admin_password in the settings file";
    case FLAG_LIST_SERVICE:
        if(!parse_whole(g.value, 1, 65535, n))
            return bad("expected a TCP port from 1 to 65535");
        l.list_port = static_cast<int>(n);
        return {};
    case FLAG_ANNOUNCE: {
        auto url = announce_url(g.value);
        if(!url)
            return bad("expected a URL such as http://127.0.0.1:32880");
        // Stores what announce_url returned, not the text as typed.
        l.announce = *url;
        return {};
    }
    case FLAG_REFUSE_REVISION:
        if(!parse_whole(g.value, 0, 255, n))
            return bad("expected 0 to 255");
        o.refuse_revision = static_cast<int>(n);
        return {};
    case FLAG_KICK_AFTER: return parse_seconds(g.value, o.kick_after) ? "" : bad("expected seconds");
    case FLAG_KICK_REASON: o.kick_reason = g.value; return {};
    case FLAG_SEND_UNKNOWN_PACKET: o.send_unknown_packet = true; return {};
    case FLAG_MAP_BOMB: o.map_bomb = true; return {};
    case FLAG_DISCOVERY_PUBLIC: o.discovery_public = true; return {};
    case FLAG_LIST_EXPIRY:
        // parse_seconds lets 0 through, so the lower bound is tightened here.
        return parse_seconds(g.value, l.expiry) && l.expiry > 0 ? "" : bad("expected seconds above 0");
    case FLAG_ANNOUNCE_INTERVAL:
        return parse_seconds(g.value, l.interval) && l.interval > 0 ? "" : bad("expected seconds above 0");
    // FLAG_CONFIG ends up here, because load_settings_file has already used it.
    default: return {};
    }
}

// The settings file: the last --config, else server.ini here when it exists.
std::string load_settings_file(CommandLine& cl, const std::vector<Given>& given) {
    std::string path;
    for(const Given& g : given)
        if(g.flag == FLAG_CONFIG)
            path = g.value;
    // Only the default file is probed first, so its absence is no error. A path from --config goes
    // to the loader unprobed. An empty --config value counts as none given.
    if(path.empty() && file_exists(SERVERCONFIG_DEFAULT_PATH))
        path = SERVERCONFIG_DEFAULT_PATH;
    return path.empty() ? std::string() : serverconfig_load(cl.options, path);
}

} // namespace

// Reads all flags before applying any, because --config may come after a flag that must override
// it: --port 4000 --config a.ini still ends with port 4000. After a failure the options may be
// partly filled, so check `action` before using them.
CommandLine server_command_line(int argc, char** argv) {
    CommandLine cl;
    std::vector<Given> given;
    // Takes the text by value, so passing cl.error itself is fine: the copy is moved back into it.
    auto fail = [&](std::string why) {
        cl.action = CommandAction::Fail;
        cl.error = std::move(why);
        return cl;
    };
    if(!read_flags(argc, argv, given, cl.error))
        return fail(cl.error);
    // Handled before the settings file is opened, so help and version work even with a broken
    // server.ini. The first of the two on the command line wins.
    for(const Given& g : given)
        if(g.flag == FLAG_HELP || g.flag == FLAG_VERSION) {
            cl.action = g.flag == FLAG_HELP ? CommandAction::Help : CommandAction::Version;
            return cl;
        }
    std::string why = load_settings_file(cl, given);
    if(!why.empty())
        return fail(why);
    bool rotation_from_flags = false;
    // Applied in the order given, so a repeated single-value flag keeps its last value.
    for(const Given& g : given)
        if(!(why = apply(cl, g, rotation_from_flags)).empty())
            return fail(why);
    // Runs once on the merged result, so it sees file and flag values together.
    if(!(why = serverconfig_check(cl.options)).empty())
        return fail(why);
    ServerOptions& o = cl.options;
    // Must come before front() is read below, so that a folder entry has already been replaced by
    // its maps.
    server_rotation_expand(o.rotation);
    if(!o.rotation.empty() && o.map_path.empty() && !o.seed_given) {
        o.map_path = o.rotation.front().path;
        o.seed = o.rotation.front().seed;
    }
    return cl;
}

std::string server_version_text() {
    return std::string("korvid-server ") + LISTSERVICE_VERSION;
}

std::string server_usage() {
    return "Usage: korvid-server [OPTION]...\n"
           "Runs a Korvid game server on the local network.\n"
           "\n"
           "  -h, --help                 show this help and exit\n"
           "      --version              show the version and exit\n"
           "      --config FILE          read the settings from FILE (default: server.ini in the\n"
           "                             working directory, when it exists); options override it\n"
           "      --port N               UDP port of the game and of the discovery answers (default 32887)\n"
           "      --bind ADDRESS         listen on one local IPv4 address only (default: all)\n"
           "      --name TEXT            server name shown by the server browser\n"
           "      --max-players N        1 to 32 (default 32)\n"
           "      --mode ctf|tc          capture the intel (default) or territory control\n"
           "      --map FILE.vxl         play on this 512 x 512 x 64 VXL map\n"
           "      --seed N               generate the map from this seed (default 0)\n"
           "      --rotation ENTRY       a map of the rotation, played in the order given: FILE.vxl,\n"
           "                             a FOLDER of maps or seed:N (repeatable)\n"
           "      --capture-limit N      intel captures that win a round, 1 to 255 (default 10)\n"
           "      --respawn-time S       seconds from a death to the respawn, 0 to 255 (default 5)\n"
           "      --time-limit MIN       minutes of a round, 0 for no limit (default 0)\n"
           "      --motd TEXT            chat line sent to every player when it joins\n"
           "      --fog-color R,G,B      fog and sky colour of maps that name none (default 128,232,255)\n"
           "      --bots N               bots that join at start, spread over both teams (default 0)\n"
           "      --bot-difficulty LEVEL easy, normal or hard (default normal)\n"
           "      --admin-password-file FILE\n"
           "                             the password of /login in chat: the first line of FILE\n"
           "      --list-service PORT    serve the server list, version and news over HTTP on this TCP port\n"
           "      --announce URL         list this server on the list service at URL\n"
           "                             (e.g. http://127.0.0.1:32880)\n"
           "      --discovery-public     answer LAN discovery from any address, not only private,\n"
           "                             loopback and link-local ones\n"
           "      --record DIR           record a demo of every map played into DIR, as a spectator\n"
           "                             sees the game (files <date>-<map>.kdemo)\n"
           "      --record-file-limit MIB\n"
           "                             size limit of one demo: it ends there and recording goes on\n"
           "                             with the next map (default 256)\n"
           "      --record-folder-limit MIB\n"
           "                             size limit of all demos in DIR: before a demo starts, the\n"
           "                             oldest are removed until a whole file fits (default 4096)\n"
           "\n"
           "Console: commands on standard input (help lists them); players logged in with\n"
           "/login PASSWORD use the same commands in chat.\n";
}
