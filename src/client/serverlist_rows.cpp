// SPDX-License-Identifier: GPL-3.0-or-later
// Server browser rows, pure (see serverlist_rows.h).
#include "client/serverlist_rows.h"

#include <algorithm>
#include <cstdio>

#include "base/version.h"

namespace {

// Turns one server entry into what its list row shows: flag icon, colours and cell texts, plus the
// filter test and the titles. The functions keep no state and take no lock, so a caller reading
// shared entries must hold the list lock itself. The country table must stay in ascending order,
// since serverlist_flag_icon searches it by halving and uses the position as icon offset; "LAN"
// therefore stands between "LA" and "LB". Inserting a code shifts the icon ids of all codes after
// it.
constexpr std::array<std::string_view, SERVERLIST_COUNTRY_COUNT> COUNTRIES = {
    "AD",  "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA",
    "BB",  "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ",  "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CS", "CU", "CV", "CX",
    "CY",  "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM",  "FO", "FR", "FX", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR",
    "GS",  "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IO", "IQ", "IR",
    "IS",  "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LAN", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH",
    "MK",  "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC",
    "NE",  "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL",
    "PM",  "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE",
    "SG",  "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SV", "SY", "SZ", "TC", "TD", "TF", "TG",
    "TH",  "TJ", "TK", "TL", "TM", "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ",  "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XT", "YE", "YT", "YU", "ZA", "ZM", "ZW",
};

// Integer division: 230 at dim 2 gives 115, and 255 gives 127. A dim of 0 or less counts as 1,
// which avoids dividing by zero.
uint8_t channel(int value, int dim) {
    return static_cast<uint8_t>(value / (dim > 0 ? dim : 1));
}

bool contains(std::string_view field, std::string_view filter) {
    return field.find(filter) != std::string_view::npos;
}

} // namespace

const std::array<std::string_view, SERVERLIST_COUNTRY_COUNT>& serverlist_countries() {
    return COUNTRIES;
}

int serverlist_flag_icon(std::string_view country) {
    auto it = std::lower_bound(COUNTRIES.begin(), COUNTRIES.end(), country);
    // lower_bound gives the first code not less than the one sought, so equality must still be
    // checked: "AE" is found at position 1, while "AB" lands on "AD" and gets the unknown flag.
    if(it == COUNTRIES.end() || *it != country)
        return SERVERLIST_FLAG_UNKNOWN;
    return SERVERLIST_FLAG_FIRST + static_cast<int>(it - COUNTRIES.begin());
}

int serverlist_row_flag_icon(const ServerEntry& e) {
    const int icon = serverlist_flag_icon(serverlist_text(e.country));
    if(icon != SERVERLIST_FLAG_UNKNOWN || !serverlist_text(e.country).empty())
        return icon;
    const std::optional<ServerAddress> address = serverlist_address(serverlist_text(e.identifier));
    if(!address)
        return icon;
    // ipv4 holds the address's first byte lowest.
    const uint32_t a = address->ipv4 & 0xFF, b = (address->ipv4 >> 8) & 0xFF;
    const bool local =
        a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
    return local ? serverlist_flag_icon("LAN") : icon;
}

// One match in name, address, map or mode is enough. The comparison respects case: "ctf" does not
// find "CTF".
bool serverlist_row_shown(const ServerEntry& e, std::string_view filter) {
    if(filter.empty())
        return true;
    return contains(serverlist_text(e.name), filter) || contains(serverlist_text(e.identifier), filter) ||
           contains(serverlist_text(e.map), filter) || contains(serverlist_text(e.game_mode), filter);
}

// Full brightness only for a server with players and a free place: 5/32 gives 1, while 0/32, 32/32
// and an unknown (negative) count give 2.
int serverlist_dim(const ServerEntry& e) {
    return (e.players_current > 0 && e.players_current < e.players_max) ? 1 : 2;
}

mu_Color serverlist_text_color(int dim) {
    return {channel(230, dim), channel(230, dim), channel(230, dim), 255};
}

// Green up to 109 ms, yellow from 110 to 199, red from 200. A negative ping would come out green,
// so server_row asks only for known ones.
mu_Color serverlist_ping_color(int ping, int dim) {
    if(ping < 110)
        return {0, channel(255, dim), 0, 255};
    if(ping < 200)
        return {channel(255, dim), channel(255, dim), 0, 255};
    return {channel(255, dim), 0, 0, 255};
}

std::string serverlist_players_text(const ServerEntry& e) {
    if(e.players_current < 0)
        return "-";
    char text[32];
    snprintf(text, sizeof(text), "%i/%i", e.players_current, e.players_max);
    return text;
}

std::string serverlist_ping_text(const ServerEntry& e) {
    if(e.ping < 0)
        return "?";
    char text[24];
    snprintf(text, sizeof(text), "%ims", e.ping);
    return text;
}

std::string serverlist_summary_text(int total_players, int count) {
    // Also covers the time before the first entries have arrived, when the count is 0.
    if(count < 1)
        return "No servers";
    char text[64];
    snprintf(text, sizeof(text), "%i players on %i servers", total_players, count);
    return text;
}

std::string serverlist_title(std::string_view what) {
    std::string title = "Korvid v" KORVID_VERSION;
    if(!what.empty())
        title.append(" - ").append(what);
    return title;
}
