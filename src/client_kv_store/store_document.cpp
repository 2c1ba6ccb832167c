#include "src/client_kv_store/store_document.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "src/core/json_reader.h"

namespace velquist_lib::client_kv_store {

namespace {

using ObjectMember = core::Json::object_t::value_type;

void append_indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

void append_quoted(std::string& out, const std::string& text) {
  out += core::write_json(core::Json(text));
}

void append_value(std::string& out, const core::Json& value, std::size_t level);

void append_object(std::string& out, const core::Json::object_t& object, std::size_t level) {
  if (object.empty()) {
    out += "{}";
    return;
  }
  // Parsed objects come sorted already; values built in code may not.
  std::vector<const ObjectMember*> members;
  members.reserve(object.size());
  for (const auto& member : object) members.push_back(&member);
  auto by_key = [](const ObjectMember* a, const ObjectMember* b) { return a->first < b->first; };
  if (!std::is_sorted(members.begin(), members.end(), by_key)) {
    std::stable_sort(members.begin(), members.end(), by_key);
  }
  out += "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    append_indent(out, level + 1);
    append_quoted(out, members[i]->first);
    out += ": ";
    append_value(out, members[i]->second, level + 1);
    if (i + 1 < members.size()) out += ',';
    out += '\n';
  }
  append_indent(out, level);
  out += '}';
}

void append_array(std::string& out, const core::Json::array_t& array, std::size_t level) {
  if (array.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < array.size(); ++i) {
    append_indent(out, level + 1);
    append_value(out, array[i], level + 1);
    if (i + 1 < array.size()) out += ',';
    out += '\n';
  }
  append_indent(out, level);
  out += ']';
}

void append_value(std::string& out, const core::Json& value, std::size_t level) {
  if (value.is_object()) {
    append_object(out, value.get_ref<const core::Json::object_t&>(), level);
  } else if (value.is_array()) {
    append_array(out, value.get_ref<const core::Json::array_t&>(), level);
  } else {
    out += core::write_json(value);
  }
}

// What the top level held instead of an object. Only its kind: a store file's
// content (credentials.json holds secrets) never goes into a message.
std::string not_an_object_text(const core::Json& value, std::string_view text) {
  std::string_view kind = "null";
  if (value.is_array()) kind = "sequence";
  else if (value.is_string()) kind = "string";
  else if (value.is_boolean()) kind = "boolean";
  else if (value.is_number_float()) kind = "floating point";
  else if (value.is_number()) kind = "integer";
  std::size_t start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos) start = 0;
  return core::json_error_at(fmt::format("invalid type: {}, expected a map", kind), text, start + 1)
      .text();
}

}  // namespace

core::Result<StoreDocument> parse_store_text(std::string_view text) {
  auto parsed = core::parse_json(text);
  if (!parsed) return core::fail(parsed.error().text());
  if (!parsed->is_object()) return core::fail(not_an_object_text(*parsed, text));
  StoreDocument document;
  for (auto& [key, value] : parsed->get_ref<core::Json::object_t&>()) {
    document.insert_or_assign(key, std::move(value));
  }
  return document;
}

core::Result<std::string> serialize_store_document(const StoreDocument& document) {
  try {
    std::string out;
    if (document.empty()) return std::string("{}");
    out += "{\n";
    std::size_t index = 0;
    for (const auto& [key, value] : document) {
      append_indent(out, 1);
      append_quoted(out, key);
      out += ": ";
      append_value(out, value, 1);
      if (++index < document.size()) out += ',';
      out += '\n';
    }
    out += '}';
    return out;
  } catch (const std::exception& error) {
    return core::fail(std::string(error.what()));
  }
}

}  // namespace velquist_lib::client_kv_store
