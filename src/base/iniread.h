// SPDX-License-Identifier: GPL-3.0-or-later
// Generic ini reading: the sections, keys and values of an ini text in file
// order, each with its line number, parsed by inih (the same rules as
// config.ini: ';' and '#' comments, ';' inline comments after a blank).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Longest line inih reads whole (its line buffer less the line end and zero).
inline constexpr size_t INIREAD_LINE_MAX = 197;

// One key = value line.
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
    int line = 0;           // 1-based
    bool continued = false; // an indented line that inih reads as more of the previous key's value
};

struct IniText {
    std::vector<IniEntry> entries; // file order
    int error_line = 0;            // first bad line (1-based); 0: none
    std::string error;             // why that line is bad; empty: none
};

// Parses `text`. Lines end at LF, CR LF or a lone CR. A line inih cannot
// read (no '=' or ':', an unclosed section), a line longer than
// INIREAD_LINE_MAX or one holding a NUL byte is an error; the entries read
// up to the first error are kept.
IniText iniread_text(std::string_view text);
