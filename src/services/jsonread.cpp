// JSON reading for documents from outside: parse without exceptions, bounded
// top-level arrays, typed member reads with clamped numbers.
#include "services/jsonread.h"

#include <climits>
#include <cmath>

std::string_view jsonread_skip_bom(std::string_view text) {
    if(text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
       static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

Json jsonread_parse(std::string_view text, size_t max_elements, size_t* dropped) {
    text = jsonread_skip_bom(text);
    size_t seen = 0;
    // Elements of the top-level container past the bound are discarded as soon
    // as they start, so a huge array never becomes a huge tree.
    auto keep = [&](int depth, Json::parse_event_t event, Json&) {
        if(depth != 1)
            return true;
        if(event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start ||
           event == Json::parse_event_t::value)
            return seen++ < max_elements;
        return true;
    };
    Json j = Json::parse(text.begin(), text.end(), keep, false);
    if(dropped)
        *dropped = seen > max_elements && j.is_array() ? seen - max_elements : 0;
    return j;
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
