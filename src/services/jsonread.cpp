// SPDX-License-Identifier: GPL-3.0-or-later
// JSON reading for documents from outside: parse without exceptions, bounded
// top-level arrays, typed member reads with clamped numbers.
#include "services/jsonread.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

std::string_view jsonread_skip_bom(std::string_view text) {
    if(text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
       static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

namespace {

// Nesting deeper than this fails the document; the documents read here are
// two levels deep.
constexpr size_t JSONREAD_MAX_DEPTH = 512;

// A tree builder for the event parser that keeps only the first elements of
// the top-level array; the rest are read past without being built.
struct BoundedTree {
    size_t max_elements = 0;
    size_t seen = 0;
    size_t skipping = 0; // nesting inside a dropped element
    Json root;
    std::vector<Json*> stack; // open containers, outermost first
    Json* member = nullptr;   // where the next value of the open object goes

    // Where a new value goes; none while it is dropped.
    Json* place(Json&& value) {
        if(stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *stack.back();
        if(parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member = std::move(value);
        return member;
    }
    bool dropped_start() {
        if(skipping)
            return true;
        if(stack.size() == 1 && stack[0]->is_array() && seen++ >= max_elements)
            return true;
        return false;
    }
    bool scalar(Json&& value) {
        if(!dropped_start())
            place(std::move(value));
        return true;
    }
    bool open(Json&& container) {
        if(skipping || dropped_start()) {
            skipping++;
            return true;
        }
        if(stack.size() >= JSONREAD_MAX_DEPTH)
            return false;
        stack.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        if(skipping)
            skipping--;
        else
            stack.pop_back();
        return true;
    }

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(Json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return scalar(v); }
    bool string(std::string& v) { return scalar(std::move(v)); }
    bool binary(Json::binary_t&) { return scalar(nullptr); }
    bool start_object(size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        if(!skipping)
            member = &(*stack.back())[k];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

} // namespace

Json jsonread_parse(std::string_view text, size_t max_elements, size_t* dropped) {
    text = jsonread_skip_bom(text);
    BoundedTree tree;
    tree.max_elements = max_elements;
    bool ok = Json::sax_parse(text.begin(), text.end(), &tree, nlohmann::detail::input_format_t::json, true);
    if(dropped)
        *dropped = ok && tree.root.is_array() && tree.seen > max_elements ? tree.seen - max_elements : 0;
    if(!ok)
        return Json(Json::value_t::discarded);
    return std::move(tree.root);
}

std::string_view jsonread_string(const Json& object, const char* key) {
    if(!object.is_object())
        return {};
    auto it = object.find(key);
    if(it == object.end() || !it->is_string())
        return {};
    return it->get_ref<const std::string&>();
}

namespace {

bool number_member(const Json& object, const char* key, double& out) {
    if(!object.is_object())
        return false;
    auto it = object.find(key);
    if(it == object.end() || !it->is_number())
        return false;
    if(it->is_number_unsigned())
        out = static_cast<double>(it->get<uint64_t>());
    else if(it->is_number_integer())
        out = static_cast<double>(it->get<int64_t>());
    else
        out = it->get<double>();
    return std::isfinite(out);
}

} // namespace

int jsonread_int(const Json& object, const char* key) {
    double v = 0;
    if(!number_member(object, key, v))
        return 0;
    v = std::trunc(v);
    if(v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if(v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

float jsonread_float(const Json& object, const char* key, float lo, float hi) {
    double v = 0;
    if(!number_member(object, key, v))
        return 0;
    if(v < lo)
        return lo;
    if(v > hi)
        return hi;
    return static_cast<float>(v);
}
