/*
 * Builds JSON by appending to a caller's string, with no record of nesting: whether a comma is due
 * is read off the last character written. The field functions turn their value into text and end
 * in the one overload that takes text, which writes comma, key and value. Quoting walks the bytes
 * once and copies valid UTF-8 unchanged.
 */
#include "qex/json_text.h"

#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `p` (up to `end`), 0 when it is none.
size_t utf8_length(const unsigned char* p, const unsigned char* end) {
    // The first byte gives the length: 0xE2 means 3. Below 0xC2 lie continuation bytes and
    // overlong two-byte forms, which give 0. `p` must be before `end`, as it is read unchecked.
    size_t length = *p < 0xC2 ? 0 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : *p < 0xF5 ? 4 : 0;
    if (length == 0 || size_t(end - p) < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    // No overlong three- and four-byte forms, no surrogates, nothing past
    // U+10FFFF.
    if (length == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))) return 0;
    if (length == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))) return 0;
    return length;
}

// After "{" nothing is added; after "{\"a\":1" the last character is 1, so a comma is. The caller
// must have written the opening bracket, since an empty text gets a comma too.
void separate(std::string& text) {
    const char last = text.empty() ? 0 : text.back();
    if (last != '{' && last != '[') text += ',';
}

}  // namespace

std::string json_quoted(const std::string& text) {
    std::string quoted = "\"";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
            ++p;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
            ++p;
        } else if (c < 0x80) {
            quoted += char(c);
            ++p;
        } else if (size_t length = utf8_length(p, end)) {
            quoted.append(reinterpret_cast<const char*>(p), length);
            p += length;
        } else {
            // Only one byte is skipped, so that a valid character right after a broken sequence is
            // kept: E2 82 followed by a quote gives two replacements, then the escaped quote.
            quoted += "\\ufffd";
            ++p;
        }
    }
    return quoted + '"';
}

void json_field(std::string& object, const char* key, const std::string& value) {
    separate(object);
    object += '"';
    // The key is written as it is, so it must need no escaping.
    object += key;
    object += "\":";
    object += value;
}

void json_field(std::string& object, const char* key, uint64_t value) { json_field(object, key, std::to_string(value)); }
void json_field(std::string& object, const char* key, int64_t value) { json_field(object, key, std::to_string(value)); }
void json_field(std::string& object, const char* key, int value) { json_field(object, key, std::to_string(value)); }
void json_field(std::string& object, const char* key, bool value) {
    // The explicit std::string matters: a bare const char* converts to bool before std::string,
    // and this overload would call itself without end.
    json_field(object, key, std::string(value ? "true" : "false"));
}

void json_string_field(std::string& object, const char* key, const std::string& value) {
    json_field(object, key, json_quoted(value));
}

void json_fraction_field(std::string& object, const char* key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    json_field(object, key, std::string(text));
}

void json_element(std::string& array, const std::string& value) {
    separate(array);
    array += value;
}
