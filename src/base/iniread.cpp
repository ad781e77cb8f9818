// SPDX-License-Identifier: GPL-3.0-or-later
// Generic ini reading: feeds inih one line at a time from a text in memory,
// counting lines so that every entry and error carries its line number.
#include "base/iniread.h"

#include <ini.h>

#include <algorithm>
#include <cstring>

namespace {

struct Reader {
    std::string_view text;
    size_t at = 0;
    int line = 0;          // lines handed to inih so far
    bool indented = false; // the last line handed starts with a blank
    bool fresh = true;     // no key line since the start or the last [section]
    IniText* out = nullptr;
};

void fail(IniText& out, int line, std::string why) {
    if(out.error_line == 0 || line < out.error_line) {
        out.error_line = line;
        out.error = std::move(why);
    }
}

// fgets for inih: one line with its LF (CR LF and lone CR become LF). A line
// inih could not hold whole, or one with a NUL byte, is recorded as an error
// and handed on blank so the parse and the line count go on.
char* read_line(char* buffer, int size, void* stream) {
    Reader& r = *static_cast<Reader*>(stream);
    if(r.at >= r.text.size() || size < 4)
        return nullptr;
    size_t end = r.text.find_first_of("\r\n", r.at);
    if(end == std::string_view::npos)
        end = r.text.size();
    std::string_view content = r.text.substr(r.at, end - r.at);
    bool crlf = end + 1 < r.text.size() && r.text[end] == '\r' && r.text[end + 1] == '\n';
    r.at = std::min(r.text.size(), end + (crlf ? 2 : 1));
    r.line++;
    size_t text_at = content.find_first_not_of(" \t");
    r.indented = text_at != 0 && text_at != std::string_view::npos;
    if(text_at != std::string_view::npos && content[text_at] == '[')
        r.fresh = true;
    size_t limit = std::min(INIREAD_LINE_MAX, static_cast<size_t>(size) - 3);
    if(content.find('\0') != std::string_view::npos) {
        fail(*r.out, r.line, "holds a NUL byte");
        content = {};
    } else if(content.size() > limit) {
        fail(*r.out, r.line, "is longer than " + std::to_string(limit) + " characters");
        content = {};
    }
    if(!content.empty())
        std::memcpy(buffer, content.data(), content.size());
    buffer[content.size()] = '\n';
    buffer[content.size() + 1] = '\0';
    return buffer;
}

int on_entry(void* user, const char* section, const char* key, const char* value) {
    Reader& r = *static_cast<Reader*>(user);
    // inih reads an indented line after a key line as more of that key's value.
    bool continued = r.indented && !r.fresh;
    r.fresh = false;
    r.out->entries.push_back({section ? section : "", key ? key : "", value ? value : "", r.line, continued});
    return 1;
}

} // namespace

IniText iniread_text(std::string_view text) {
    IniText out;
    Reader reader{text, 0, 0, false, true, &out};
    int bad = ini_parse_stream(read_line, &reader, on_entry, &reader);
    if(bad > 0)
        fail(out, bad, "is not a [section] or a key = value line");
    return out;
}
