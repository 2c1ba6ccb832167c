#include "src/core/json_decode.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>

#include "src/core/json_reader.h"
#include "src/core/utf.h"

namespace core {
namespace {

// ---- Positions while decoding from text ----

// The document being decoded from text on this thread. Decoders only see
// values; this is how an error finds where its value sat in the text.
struct TextDocument {
  std::string_view text;
  const Json* root = nullptr;
  std::vector<JsonSpan> spans;  // pre-order, as the reader produced them
};

thread_local const TextDocument* active_document = nullptr;
static_assert(std::is_trivially_destructible_v<decltype(active_document)>);

bool from_text() {
  return active_document != nullptr;
}

// Where, relative to a value, the reader stands when it meets the fault.
enum class Spot {
  after_value,      // a scalar read whole, a container closed
  at_value,         // a container it refused before opening it
  at_value_peek,    // the first byte of the value, looked at
  after_key,        // the member's key read
  after_key_space,  // the member's key and the blanks after it
  at_next_token,    // the first byte after the value and blanks
};

bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Pre-order position of `target` under `node`, counting in `index`.
bool find_value(const Json& node, const Json* target, std::size_t& index) {
  if (&node == target) return true;
  ++index;
  if (node.is_array()) {
    for (const Json& element : node.get_ref<const Json::array_t&>())
      if (find_value(element, target, index)) return true;
  } else if (node.is_object()) {
    for (const auto& member : node.get_ref<const Json::object_t&>())
      if (find_value(member.second, target, index)) return true;
  }
  return false;
}

JsonError error_at(std::string message, const Json& value, Spot spot) {
  const TextDocument* document = active_document;
  if (!document) return JsonError{.message = std::move(message)};
  std::size_t index = 0;
  if (!find_value(*document->root, &value, index) || index >= document->spans.size())
    return JsonError{.message = std::move(message)};
  const JsonSpan span = document->spans[index];
  const std::string_view text = document->text;
  std::size_t at = span.end;
  switch (spot) {
    case Spot::after_value:
      at = span.end;
      break;
    case Spot::at_value:
      at = span.begin;
      break;
    case Spot::at_value_peek:
      at = span.begin + 1;
      break;
    case Spot::after_key:
    case Spot::after_key_space:
      // Back from the value over blanks, the colon and blanks to the key's
      // closing quote; the text is known to be well formed.
      at = span.begin;
      while (at > 0 && is_blank(text[at - 1])) --at;
      if (at > 0) --at;
      while (at > 0 && is_blank(text[at - 1])) --at;
      if (spot == Spot::after_key_space)
        while (at < text.size() && is_blank(text[at])) ++at;
      break;
    case Spot::at_next_token:
      while (at < text.size() && is_blank(text[at])) ++at;
      break;
  }
  return json_error_at(std::move(message), text, at);
}

JsonError error_at_value(std::string message, const Json& found) {
  return error_at(std::move(message), found,
                  found.is_structured() ? Spot::at_value : Spot::after_value);
}

// ---- Found values as the messages show them ----

void append_hex(std::string& out, std::uint32_t value) {
  char buffer[8];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  out.append(buffer, result.ptr);
}

// Characters a debug rendering spells as \u{...}: controls, spaces other than
// U+0020, line and paragraph separators, format characters, private use,
// noncharacters and the common combining marks.
bool shown_escaped(std::uint32_t c) {
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},        {0x300, 0x36F},
      {0x483, 0x489},     {0x591, 0x5BD},     {0x600, 0x605},      {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},    {0x180E, 0x180E},
      {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},    {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20F0},    {0x3000, 0x3000},
      {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},    {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},    {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : ranges)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

std::string debug_quoted(std::string_view raw) {
  const std::string text = is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t c = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (shown_escaped(c)) {
          out += "\\u{";
          append_hex(out, c);
          out += '}';
        } else {
          out.append(text, i, length);
        }
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string expected_fields(std::initializer_list<JsonField> fields) {
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const JsonField& field : fields) names.push_back(field.name);
  return json_one_of(names);
}

// ---- Numbers ----

Result<std::uint64_t, JsonError> unsigned_up_to(const Json& json, std::uint64_t max,
                                                std::string_view name) {
  if (json.is_number_unsigned()) {
    const auto value = json.get_ref<const Json::number_unsigned_t&>();
    if (value > max) return fail(json_invalid_value(json, name));
    return value;
  }
  if (json.is_number_integer()) {
    const auto value = json.get_ref<const Json::number_integer_t&>();
    if (value < 0 || static_cast<std::uint64_t>(value) > max)
      return fail(json_invalid_value(json, name));
    return static_cast<std::uint64_t>(value);
  }
  return fail(json_invalid_type(json, name));
}

Result<std::int64_t, JsonError> signed_within(const Json& json, std::int64_t min, std::int64_t max,
                                              std::string_view name) {
  if (json.is_number_unsigned()) {
    const auto value = json.get_ref<const Json::number_unsigned_t&>();
    if (value > static_cast<std::uint64_t>(max)) return fail(json_invalid_value(json, name));
    return static_cast<std::int64_t>(value);
  }
  if (json.is_number_integer()) {
    const auto value = json.get_ref<const Json::number_integer_t&>();
    if (value < min || value > max) return fail(json_invalid_value(json, name));
    return value;
  }
  return fail(json_invalid_type(json, name));
}

template <class U>
Result<U, JsonError> unsigned_as(const Json& json, std::string_view name) {
  return static_cast<U>(TRY(unsigned_up_to(json, std::numeric_limits<U>::max(), name)));
}

template <class S>
Result<S, JsonError> signed_as(const Json& json, std::string_view name) {
  return static_cast<S>(
      TRY(signed_within(json, std::numeric_limits<S>::min(), std::numeric_limits<S>::max(), name)));
}

Result<double, JsonError> number_as_double(const Json& json, std::string_view name) {
  if (json.is_number_float()) return json.get_ref<const Json::number_float_t&>();
  if (json.is_number_unsigned())
    return static_cast<double>(json.get_ref<const Json::number_unsigned_t&>());
  if (json.is_number_integer())
    return static_cast<double>(json.get_ref<const Json::number_integer_t&>());
  return fail(json_invalid_type(json, name));
}

// ---- Enumerations ----

Result<std::size_t, JsonError> variant_named(std::string_view text, const Json& at, Spot spot,
                                             std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  std::string message = "unknown variant `" + std::string(text) + "`, ";
  message += names.empty() ? "there are no variants" : "expected " + json_one_of(names);
  return fail(error_at(std::move(message), at, spot));
}

// From text the reader takes the first key as the name before it looks for
// the end of the object.
Result<std::size_t, JsonError> variant_from_text_object(const Json& json,
                                                        std::span<const std::string_view> names) {
  const auto& members = json.get_ref<const Json::object_t&>();
  if (members.empty()) return fail(error_at("expected value", json, Spot::after_value));
  const auto& [key, value] = members.front();
  const std::size_t index = TRY(variant_named(key, value, Spot::after_key, names));
  if (!value.is_null()) return fail(json_invalid_type(value, "unit"));
  if (members.size() > 1) return fail(error_at("expected value", value, Spot::at_next_token));
  return index;
}

}  // namespace

// ---- Primitives ----

Result<std::string, JsonError> decode_json(const Json& json, JsonTag<std::string>) {
  if (!json.is_string()) return fail(json_invalid_type(json, "a string"));
  return json.get_ref<const Json::string_t&>();
}

Result<bool, JsonError> decode_json(const Json& json, JsonTag<bool>) {
  if (!json.is_boolean()) return fail(json_invalid_type(json, "a boolean"));
  return json.get_ref<const Json::boolean_t&>();
}

Result<std::uint8_t, JsonError> decode_json(const Json& json, JsonTag<std::uint8_t>) {
  return unsigned_as<std::uint8_t>(json, "u8");
}
Result<std::uint16_t, JsonError> decode_json(const Json& json, JsonTag<std::uint16_t>) {
  return unsigned_as<std::uint16_t>(json, "u16");
}
Result<std::uint32_t, JsonError> decode_json(const Json& json, JsonTag<std::uint32_t>) {
  return unsigned_as<std::uint32_t>(json, "u32");
}
Result<std::uint64_t, JsonError> decode_json(const Json& json, JsonTag<std::uint64_t>) {
  return unsigned_as<std::uint64_t>(json, "u64");
}
Result<std::int8_t, JsonError> decode_json(const Json& json, JsonTag<std::int8_t>) {
  return signed_as<std::int8_t>(json, "i8");
}
Result<std::int16_t, JsonError> decode_json(const Json& json, JsonTag<std::int16_t>) {
  return signed_as<std::int16_t>(json, "i16");
}
Result<std::int32_t, JsonError> decode_json(const Json& json, JsonTag<std::int32_t>) {
  return signed_as<std::int32_t>(json, "i32");
}
Result<std::int64_t, JsonError> decode_json(const Json& json, JsonTag<std::int64_t>) {
  return signed_as<std::int64_t>(json, "i64");
}

Result<float, JsonError> decode_json(const Json& json, JsonTag<float>) {
  const double value = TRY(number_as_double(json, "f32"));
  // Beyond the largest float (plus half its last step) the nearest float is
  // an infinity; the plain conversion would be undefined there.
  constexpr double float_overflow = 3.4028235677973366e38;
  if (value >= float_overflow) return std::numeric_limits<float>::infinity();
  if (value <= -float_overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Result<double, JsonError> decode_json(const Json& json, JsonTag<double>) {
  return number_as_double(json, "f64");
}

Result<Json, JsonError> decode_json(const Json& json, JsonTag<Json>) {
  // From text the members are still in document order, repeats included.
  if (from_text()) return json_sorted(json);
  return json;
}

// ---- Error texts ----

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get_ref<const Json::boolean_t&>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get_ref<const Json::number_unsigned_t&>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get_ref<const Json::number_integer_t&>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + json_double_text(value.get_ref<const Json::number_float_t&>()) +
             "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const Json::string_t&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
  }
  return "null";
}

std::string json_one_of(std::span<const std::string_view> names) {
  auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.empty()) return "";
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

JsonError json_invalid_type(const Json& found, std::string_view expected) {
  return error_at_value(
      "invalid type: " + describe_json(found) + ", expected " + std::string(expected), found);
}

JsonError json_invalid_value(const Json& found, std::string_view expected) {
  return error_at_value(
      "invalid value: " + describe_json(found) + ", expected " + std::string(expected), found);
}

JsonError json_error(std::string message, const Json& at) {
  return error_at(std::move(message), at, Spot::after_value);
}

// ---- Records ----

Result<void, JsonError> decode_json_record(const Json& json, const JsonRecord& record,
                                           std::initializer_list<JsonField> fields) {
  const std::string struct_name = "struct " + std::string(record.name);
  if (json.is_object()) {
    std::vector<bool> seen(fields.size());
    for (const auto& [key, value] : json.get_ref<const Json::object_t&>()) {
      const auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const JsonField& f) { return f.name == key; });
      if (field == fields.end()) {
        if (!record.denies_unknown_fields) continue;
        std::string message = "unknown field `" + key + "`, ";
        message +=
            fields.size() == 0 ? "there are no fields" : "expected " + expected_fields(fields);
        return fail(error_at(std::move(message), value, Spot::after_key));
      }
      const auto index = static_cast<std::size_t>(field - fields.begin());
      if (seen[index])
        return fail(error_at("duplicate field `" + key + "`", value, Spot::after_key_space));
      seen[index] = true;
      TRY(field->decode(value));
    }
    std::size_t index = 0;
    for (const JsonField& field : fields) {
      if (!seen[index++] && field.presence == JsonPresence::required)
        return fail(
            error_at("missing field `" + std::string(field.name) + "`", json, Spot::after_value));
    }
    return {};
  }
  if (json.is_array() && record.accepts_array) {
    const auto& elements = json.get_ref<const Json::array_t&>();
    std::size_t index = 0;
    for (const JsonField& field : fields) {
      if (index < elements.size()) {
        TRY(field.decode(elements[index]));
      } else if (field.presence != JsonPresence::defaulted) {
        return fail(error_at("invalid length " + std::to_string(index) + ", expected " +
                                 struct_name + " with " + std::to_string(fields.size()) +
                                 (fields.size() == 1 ? " element" : " elements"),
                             json, Spot::after_value));
      }
      ++index;
    }
    if (elements.size() > fields.size()) {
      if (from_text())
        return fail(error_at("trailing characters", elements[fields.size()], Spot::at_value_peek));
      return fail(JsonError{.message = "invalid length " + std::to_string(elements.size()) +
                                       ", expected fewer elements in array"});
    }
    return {};
  }
  return fail(json_invalid_type(json, struct_name));
}

// ---- Enumerations ----

Result<std::size_t, JsonError> decode_json_variant(const Json& json,
                                                   std::span<const std::string_view> names) {
  if (json.is_string())
    return variant_named(json.get_ref<const Json::string_t&>(), json, Spot::after_value, names);
  if (from_text()) {
    if (json.is_object()) return variant_from_text_object(json, names);
    return fail(error_at("expected value", json, Spot::at_value_peek));
  }
  if (json.is_object()) {
    const auto& members = json.get_ref<const Json::object_t&>();
    if (members.size() != 1) return fail(json_invalid_value(json, "map with a single key"));
    const auto& [key, value] = members.front();
    const std::size_t index = TRY(variant_named(key, value, Spot::after_key, names));
    if (!value.is_null()) return fail(json_invalid_type(value, "unit"));
    return index;
  }
  return fail(json_invalid_type(json, "string or map"));
}

// ---- Containers and text ----

namespace json_detail {

Result<void, JsonError> check_fixed_array(const Json& json, std::size_t length) {
  const std::string expected = "an array of length " + std::to_string(length);
  if (!json.is_array()) return fail(json_invalid_type(json, expected));
  if (json.size() < length)
    return fail(error_at("invalid length " + std::to_string(json.size()) + ", expected " + expected,
                         json, Spot::after_value));
  if (json.size() > length) {
    if (from_text())
      return fail(error_at("trailing characters", json[length], Spot::at_value_peek));
    return fail(JsonError{.message = "invalid length " + std::to_string(json.size()) +
                                     ", expected fewer elements in array"});
  }
  return {};
}

Result<void, JsonError> decode_text(std::string_view text, TextDecoder decoder, void* out) {
  TextDocument document{.text = text, .root = nullptr, .spans = {}};
  Json root =
      TRY(read_json(text, JsonReadOptions{.document_order = true, .spans = &document.spans}));
  document.root = &root;
  struct Activation {
    const TextDocument* outer;
    explicit Activation(const TextDocument* document) : outer(active_document) {
      active_document = document;
    }
    ~Activation() { active_document = outer; }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
  } activation(&document);
  return decoder(root, out);
}

}  // namespace json_detail

}  // namespace core
