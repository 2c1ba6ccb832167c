#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Pieces of the compact JSON writer for code that writes JSON text straight
// from its own values; each appends exactly what core::write_json writes for
// that value.
namespace core {

// The string must already be valid UTF-8.
void append_json_utf8_string(std::string& out, std::string_view valid_utf8);
void append_json_integer(std::string& out, std::int64_t value);
// A non-finite double is written as null.
void append_json_double(std::string& out, double value);

}  // namespace core
