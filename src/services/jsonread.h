// SPDX-License-Identifier: GPL-3.0-or-later
// JSON reading for documents from outside: parsing without exceptions, a bound
// on the elements of the top-level array, and typed member reads that fall
// back to empty values on a missing member or a wrong type.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

// Skips a UTF-8 byte order mark (EF BB BF) at the start of a document.
std::string_view jsonread_skip_bom(std::string_view text);

// Parses `text` (byte order mark skipped). Invalid JSON gives a discarded
// value (`is_discarded()`). When the top level is an array, only its first
// `max_elements` elements are kept; `dropped` counts the rest.
Json jsonread_parse(std::string_view text, size_t max_elements, size_t* dropped = nullptr);

// The member `key` of an object as text; empty when absent or not a string.
std::string_view jsonread_string(const Json& object, const char* key);

// The member `key` as an int: truncated toward zero and clamped to the int
// range; 0 when absent or not a number.
int jsonread_int(const Json& object, const char* key);

// The member `key` as a float, clamped to [lo, hi]; 0 when absent or not a number.
float jsonread_float(const Json& object, const char* key, float lo, float hi);
