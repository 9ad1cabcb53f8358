// JSON text for --json, built by appending to a string: objects and arrays
// opened and closed by hand, each field or element after the first preceded
// by a comma. Strings are escaped as JSON asks (control characters as \u00XX,
// bytes that are not UTF-8 as U+FFFD), so that any file name gives valid
// text.
#pragma once
#include <cstdint>
#include <string>

// `text` in quotes, escaped.
std::string json_quoted(const std::string& text);

// Appends "key": value (value as JSON text already) to an object under way.
void json_field(std::string& object, const char* key, const std::string& value);
void json_field(std::string& object, const char* key, uint64_t value);
void json_field(std::string& object, const char* key, int64_t value);
void json_field(std::string& object, const char* key, int value);
void json_field(std::string& object, const char* key, bool value);
void json_string_field(std::string& object, const char* key, const std::string& value);
// A fraction with six decimals (a saving of 0.281234).
void json_fraction_field(std::string& object, const char* key, double value);

// Appends an element (JSON text already) to an array under way.
void json_element(std::string& array, const std::string& value);
