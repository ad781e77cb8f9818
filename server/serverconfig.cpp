// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server settings: server.ini through the shared ini reader, one check
// per setting used by the file and the command line alike, rotation entries
// and the admin password file.
#include "server/serverconfig.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/file.h"
#include "base/iniread.h"
#include "base/log.h"
#include "server/record.h"

namespace {

// Turns text settings into checked fields of `ServerOptions`, with an empty returned string
// meaning success and a non-empty one the complaint to show. A table pairs each key with a setter;
// the file reader and the single-setting call both go through it, so they accept the same values.
// Reading a file runs from raw bytes through the ini entries to either the setter table or the
// rotation list. Rules that span several settings sit apart in `serverconfig_check`, which needs
// the finished options and therefore has to run after the last setting is applied.
bool parse_long(std::string_view text, long min, long max, long& out) {
    long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end test refuses trailing characters, so "12x" fails although 12 was parsed.
    // `from_chars` also takes no leading blank or plus sign, and a number too large for `long`
    // comes back as an error code. `out` keeps its old value on every failure.
    if(text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool parse_decimal(std::string_view text, double min, double max, double& out) {
    double v = 0;
    // Fixed format leaves an exponent unread, so "1e3" stops at the "e" and fails the end test.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    // "inf" and "nan" do parse, hence the finite test: comparisons with NaN are false, so the
    // range test alone would let it through.
    if(text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Printable ASCII only: these texts reach every client's chat and the log.
bool printable_ascii(std::string_view text) {
    for(char c : text)
        if(static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

std::string range_text(long min, long max) {
    return "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// The narrowing cast loses nothing as long as callers pass bounds that fit an `int`; the field is
// written only after the range check.
std::string set_number(int& field, std::string_view value, long min, long max) {
    long n = 0;
    if(!parse_long(value, min, max, n))
        return range_text(min, max);
    field = static_cast<int>(n);
    return {};
}

// `max` counts bytes. The checks come before the assignment, so a refused text leaves the field as
// it was.
std::string set_text(std::string& field, std::string_view value, size_t max, bool allow_empty) {
    if(!allow_empty && value.empty())
        return "expected a text";
    if(value.size() > max || !printable_ascii(value))
        return "expected at most " + std::to_string(max) + " printable ASCII characters";
    field = value;
    return {};
}

// "R G B" (or "R, G, B"): red, green and blue, each a whole number from 0 to 255.
std::string set_color(WireColor& field, std::string_view value) {
    std::array<long, 3> rgb{};
    size_t at = 0;
    for(size_t k = 0; k < rgb.size(); k++) {
        while(at < value.size() && (value[at] == ' ' || value[at] == '\t' || (k > 0 && value[at] == ',')))
            at++;
        size_t end = at;
        while(end < value.size() && value[end] >= '0' && value[end] <= '9')
            end++;
        if(!parse_long(value.substr(at, end - at), 0, 255, rgb[k]))
            return "expected red, green and blue from 0 to 255, such as 128 232 255";
        at = end;
    }
    if(at != value.size())
        return "expected red, green and blue from 0 to 255, such as 128 232 255";
    field = WireColor{static_cast<uint8_t>(rgb[2]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[0])};
    return {};
}

using Setter = std::string (*)(ServerOptions&, std::string_view);

// One row of the table. A setter returns an empty string once it has stored the value, or the
// reason it was refused.
struct Setting {
    std::string_view key;
    Setter set;
};

const std::array<Setting, 16> SETTINGS{{
    {"name", [](ServerOptions& o, std::string_view v) { return set_text(o.name, v, 31, false); }},
    {"port",
     [](ServerOptions& o, std::string_view v) {
         int n = 0;
         std::string e = set_number(n, v, 0, 65535);
         o.port = e.empty() ? static_cast<uint16_t>(n) : o.port;
         return e;
     }},
    {"bind",
     [](ServerOptions& o, std::string_view v) {
         in_addr a{};
         if(!inet_pton(AF_INET, std::string(v).c_str(), &a))
             return std::string("expected an IPv4 address such as 127.0.0.1");
         o.bind_address = v;
         return std::string();
     }},
    {"max_players", [](ServerOptions& o, std::string_view v) { return set_number(o.max_players, v, 1, 32); }},
    {"mode",
     [](ServerOptions& o, std::string_view v) {
         if(v != "ctf" && v != "tc")
             return std::string("expected ctf or tc");
         o.mode = v == "tc" ? GAME_MODE_TC : GAME_MODE_CTF;
         return std::string();
     }},
    {"capture_limit", [](ServerOptions& o, std::string_view v) { return set_number(o.capture_limit, v, 1, 255); }},
    {"respawn_time",
     [](ServerOptions& o, std::string_view v) {
         if(!parse_decimal(v, 0, SERVERCONFIG_RESPAWN_MAX, o.respawn_time))
             return "expected seconds from 0 to " + std::to_string(SERVERCONFIG_RESPAWN_MAX);
         return std::string();
     }},
    {"time_limit",
     [](ServerOptions& o, std::string_view v) {
         double minutes = 0;
         if(!parse_decimal(v, 0, SERVERCONFIG_TIME_LIMIT_MAX, minutes))
             return "expected minutes from 0 (no limit) to " + std::to_string(SERVERCONFIG_TIME_LIMIT_MAX);
         o.time_limit = minutes * 60;
         return std::string();
     }},
    {"motd", [](ServerOptions& o, std::string_view v) { return set_text(o.motd, v, SERVER_CHAT_MAX, true); }},
    {"fog_color", [](ServerOptions& o, std::string_view v) { return set_color(o.fog_color, v); }},
    {"bots", [](ServerOptions& o, std::string_view v) { return set_number(o.bots, v, 0, SERVER_MAX_PLAYERS); }},
    {"bot_difficulty",
     [](ServerOptions& o, std::string_view v) {
         if(v == "easy")
             o.bot_difficulty = BotDifficulty::Easy;
         else if(v == "normal")
             o.bot_difficulty = BotDifficulty::Normal;
         else if(v == "hard")
             o.bot_difficulty = BotDifficulty::Hard;
         else
             return std::string("expected easy, normal or hard");
         return std::string();
     }},
    {"record",
     [](ServerOptions& o, std::string_view v) {
         if(v.empty() || v.size() > 4096 || v.find('\0') != std::string_view::npos)
             return std::string("expected the path of a folder");
         o.record_dir = v;
         return std::string();
     }},
    {"record_file_limit",
     [](ServerOptions& o, std::string_view v) { return set_number(o.record_file_limit, v, 1, RECORD_LIMIT_MAX); }},
    {"record_folder_limit",
     [](ServerOptions& o, std::string_view v) { return set_number(o.record_folder_limit, v, 1, RECORD_LIMIT_MAX); }},
    {"admin_password",
     [](ServerOptions& o, std::string_view v) {
         return set_text(o.admin_password, v, SERVERCONFIG_PASSWORD_MAX, true);
     }},
}};

// The value as an error shows it: a password never.
std::string shown_value(std::string_view key, std::string_view value) {
    if(key == "admin_password")
        return "(hidden)";
    std::string out = "'";
    for(char c : value.substr(0, 64)) {
        auto b = static_cast<unsigned char>(c);
        // Room for the longest piece, an escape such as \xC3 with four characters, plus the
        // terminating zero.
        char piece[5];
        std::snprintf(piece, sizeof piece, b < 0x20 || b >= 0x7F ? "\\x%02X" : "%c", b);
        out += piece;
    }
    return out + (value.size() > 64 ? "...'" : "'");
}

// Other users may read (or write) the file: a password in it is not safe.
void warn_if_shared(const std::string& path) {
    struct stat st {};
    // The mask covers the group and other permission bits: mode 0640 leaves 040 and warns, 0600
    // leaves nothing. A failed `stat` is passed over in silence, and the result never stops the
    // loading.
    if(stat(path.c_str(), &st) == 0 && (st.st_mode & 077))
        log_warn("'%s' holds the admin password and other users may read it (chmod 600 '%s')", path.c_str(),
                 path.c_str());
}

// The error text begins with the quoted path so that callers can put their own words in front,
// such as "settings file ". `out` is replaced only on success.
std::string read_file(const std::string& path, size_t max, std::vector<uint8_t>& out) {
    FileError error = FileError::None;
    auto bytes = file_read_all(path.c_str(), max, &error);
    if(!bytes)
        return "'" + path + "' " +
               (error == FileError::TooLarge ? "is larger than " + std::to_string(max) + " bytes"
                                             : std::string(file_error_text(error)));
    out = std::move(*bytes);
    return {};
}

std::string read_rotation_line(const IniEntry& e, const std::string& folder, RotationEntry& out) {
    if(e.key == "seed") {
        long seed = 0;
        if(!parse_long(e.value, 0, 4294967295L, seed))
            return "seed = " + shown_value("", e.value) + ": " + range_text(0, 4294967295L);
        out = RotationEntry{"", static_cast<uint32_t>(seed), {}};
        return {};
    }
    if(e.key != "map")
        return "unknown key '" + e.key +
               "' in [rotation] (map = FILE.vxl, map = FOLDER, seed = N or fog_color = R G B after one)";
    std::string path = e.value;
    if(!path.empty() && path[0] != '/' && !folder.empty())
        path = folder + "/" + path;
    return serverconfig_rotation_entry(path, out);
}

} // namespace

bool serverconfig_known_key(std::string_view key) {
    for(const Setting& s : SETTINGS)
        if(s.key == key)
            return true;
    return false;
}

std::string serverconfig_set(ServerOptions& options, std::string_view key, std::string_view value) {
    for(const Setting& s : SETTINGS)
        if(s.key == key)
            return s.set(options, value);
    return "unknown setting";
}

std::string serverconfig_rotation_entry(std::string_view text, RotationEntry& out) {
    if(text.rfind("seed:", 0) == 0) {
        long seed = 0;
        if(!parse_long(text.substr(5), 0, 4294967295L, seed))
            return "bad rotation entry " + shown_value("", text) + ": expected seed:N with N from 0 to 4294967295";
        out = RotationEntry{"", static_cast<uint32_t>(seed), {}};
        return {};
    }
    std::string path(text);
    if(path.empty() || !(file_is_regular(path.c_str()) || file_dir_exists(path.c_str())))
        return "bad rotation entry " + shown_value("", text) + ": expected a map file, a folder or seed:N";
    out = RotationEntry{path, 0, {}};
    return {};
}

std::string serverconfig_read_text(ServerOptions& options, std::string_view text, const std::string& file) {
    IniText ini = iniread_text(text);
    auto at = [&](int line) { return file + ":" + std::to_string(line) + ": "; };
    if(ini.error_line)
        return at(ini.error_line) + "line " + ini.error;
    size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
    std::vector<RotationEntry> rotation;
    std::array<int, SETTINGS.size()> first_line{};
    for(const IniEntry& e : ini.entries) {
        if(e.continued)
            return at(e.line) + "an indented line goes on with the value of '" + e.key +
                   "' above it: write each value on one line";
        if(e.section == "rotation" && e.key == "fog_color") {
            // The colour of the entry above it.
            if(rotation.empty())
                return at(e.line) + "fog_color in [rotation] goes after the map or seed it colours";
            WireColor color;
            std::string why = set_color(color, e.value);
            if(!why.empty())
                return at(e.line) + "fog_color = " + shown_value(e.key, e.value) + ": " + why;
            rotation.back().fog_color = color;
            continue;
        }
        if(e.section == "rotation") {
            RotationEntry entry;
            std::string why = read_rotation_line(e, folder, entry);
            if(!why.empty())
                return at(e.line) + why;
            rotation.push_back(entry);
            continue;
        }
        if(e.section != "server")
            return at(e.line) + "key '" + e.key + "' outside [server] and [rotation]";
        size_t index = 0;
        while(index < SETTINGS.size() && SETTINGS[index].key != e.key)
            index++;
        if(index == SETTINGS.size())
            return at(e.line) + "unknown key '" + e.key + "' in [server]";
        if(first_line[index])
            return at(e.line) + e.key + " is set a second time (first on line " + std::to_string(first_line[index]) +
                   ")";
        first_line[index] = e.line;
        std::string why = SETTINGS[index].set(options, e.value);
        if(!why.empty())
            return at(e.line) + e.key + " = " + shown_value(e.key, e.value) + ": " + why;
        // The demo folder, like the maps, is found from the file's folder.
        if(e.key == "record" && options.record_dir[0] != '/' && !folder.empty())
            options.record_dir = folder + "/" + options.record_dir;
    }
    if(!rotation.empty())
        options.rotation = rotation;
    return {};
}

std::string serverconfig_load(ServerOptions& options, const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string why = read_file(path, SERVERCONFIG_FILE_MAX, bytes);
    if(!why.empty())
        return "settings file " + why;
    // Kept to tell whether this file brought in a password: the permission warning is given only
    // when the value is non-empty and differs from the earlier one.
    std::string before = options.admin_password;
    why = serverconfig_read_text(options, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path);
    // `options` may be partly changed on this return, so a caller that wants the old settings back
    // needs its own copy.
    if(!why.empty())
        return why;
    if(!options.admin_password.empty() && options.admin_password != before)
        warn_if_shared(path);
    log_info("settings read from '%s'", path.c_str());
    return {};
}

std::string serverconfig_read_password(const std::string& path, std::string& password) {
    std::vector<uint8_t> bytes;
    std::string why = read_file(path, 4096, bytes);
    if(!why.empty())
        return "admin password file " + why;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Cutting at either character handles both LF and CRLF files; without a line end the whole
    // text is the first line.
    text = text.substr(0, text.find_first_of("\r\n"));
    size_t first = text.find_first_not_of(" \t");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    // For an empty view the search gives `npos`, and adding 1 wraps to 0, so the result stays
    // empty. Blanks inside the password are kept: "  a b " becomes "a b".
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    if(text.empty())
        return "admin password file '" + path + "' holds no password on its first line";
    if(text.size() > SERVERCONFIG_PASSWORD_MAX || !printable_ascii(text))
        return "admin password file '" + path + "': expected at most " + std::to_string(SERVERCONFIG_PASSWORD_MAX) +
               " printable ASCII characters";
    password = text;
    warn_if_shared(path);
    return {};
}

std::string serverconfig_check(const ServerOptions& options) {
    if(!options.map_path.empty() && options.seed_given)
        return "--map and --seed exclude each other";
    if(options.record_file_limit > options.record_folder_limit)
        return "record_file_limit (" + std::to_string(options.record_file_limit) +
               " MiB) exceeds record_folder_limit (" + std::to_string(options.record_folder_limit) + " MiB)";
    if(options.bots > options.max_players)
        return "bots (" + std::to_string(options.bots) + ") exceed max_players (" +
               std::to_string(options.max_players) + ")";
    return {};
}
