#include "src/core/json_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/json.h"

namespace decode_test {

using core::Json;
using core::JsonError;
using core::JsonPresence;
using core::JsonTag;
using core::Result;

// Records shaped like the product's own, to hold the reader's texts to them.

struct CommandInfo {
  std::string id, title, domain, kind, target, effect, security;
  std::string availability = "all";
  bool internal = false;
  std::string description;
  std::optional<Json> example;
  std::vector<std::string> labels;
  std::optional<std::string> auth;
  std::optional<Json> args_schema, result_schema;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> execution;
  std::vector<std::string> transport;
  std::optional<std::string> since;
  std::optional<Json> deprecated;
};

Result<CommandInfo, JsonError> decode_json(const Json& json, JsonTag<CommandInfo>) {
  CommandInfo c;
  TRY(core::decode_json_record(json, {.name = "CommandInfo"},
                               {{"id", c.id},
                                {"title", c.title},
                                {"domain", c.domain},
                                {"kind", c.kind},
                                {"target", c.target},
                                {"effect", c.effect},
                                {"security", c.security},
                                {"availability", c.availability, JsonPresence::defaulted},
                                {"internal", c.internal},
                                {"description", c.description},
                                {"example", c.example},
                                {"labels", c.labels, JsonPresence::defaulted},
                                {"auth", c.auth},
                                {"argsSchema", c.args_schema},
                                {"resultSchema", c.result_schema},
                                {"timeoutMs", c.timeout_ms},
                                {"execution", c.execution},
                                {"transport", c.transport, JsonPresence::defaulted},
                                {"since", c.since},
                                {"deprecated", c.deprecated}}));
  return c;
}

enum class TriggerAction { copy, cut, select_all };
constexpr std::array<std::pair<TriggerAction, std::string_view>, 3> trigger_action_texts = {{
    {TriggerAction::copy, "copy"},
    {TriggerAction::cut, "cut"},
    {TriggerAction::select_all, "selectAll"},
}};
Result<TriggerAction, JsonError> decode_json(const Json& json, JsonTag<TriggerAction>) {
  return core::decode_json_enum(json, trigger_action_texts);
}

enum class Presentation { panel, mini };
constexpr std::array<std::pair<Presentation, std::string_view>, 2> presentation_texts = {{
    {Presentation::panel, "panel"},
    {Presentation::mini, "mini"},
}};
Result<Presentation, JsonError> decode_json(const Json& json, JsonTag<Presentation>) {
  return core::decode_json_enum(json, presentation_texts);
}

enum class FilterKind { executable_name, bundle_id, designated_requirement, executable_path };
constexpr std::array<std::pair<FilterKind, std::string_view>, 4> filter_kind_texts = {{
    {FilterKind::executable_name, "executable-name"},
    {FilterKind::bundle_id, "bundle-id"},
    {FilterKind::designated_requirement, "designated-requirement"},
    {FilterKind::executable_path, "executable-path"},
}};
Result<FilterKind, JsonError> decode_json(const Json& json, JsonTag<FilterKind>) {
  return core::decode_json_enum(json, filter_kind_texts);
}

struct FilterEntry {
  std::string platform;
  FilterKind kind = FilterKind::executable_name;
  std::string value, label;
};
Result<FilterEntry, JsonError> decode_json(const Json& json, JsonTag<FilterEntry>) {
  FilterEntry e;
  TRY(core::decode_json_record(
      json, {.name = "ApplicationFilterEntry"},
      {{"platform", e.platform}, {"kind", e.kind}, {"value", e.value}, {"label", e.label}}));
  return e;
}

struct FilterConfig {
  std::uint8_t version = 0;
  std::vector<FilterEntry> blacklist, whitelist;
};
Result<FilterConfig, JsonError> decode_json(const Json& json, JsonTag<FilterConfig>) {
  FilterConfig f;
  TRY(core::decode_json_record(
      json, {.name = "ApplicationFilterConfigV2"},
      {{"version", f.version}, {"blacklist", f.blacklist}, {"whitelist", f.whitelist}}));
  return f;
}

// A closed record: unknown keys are refused.
struct Fragment {
  double x = 0, y = 0;
  std::optional<std::string> text;
};
Result<Fragment, JsonError> decode_json(const Json& json, JsonTag<Fragment>) {
  Fragment f;
  TRY(core::decode_json_record(json, {.name = "HighlightFragment", .denies_unknown_fields = true},
                               {{"x", f.x}, {"y", f.y}, {"text", f.text}}));
  return f;
}

struct Point {
  double x = 0, y = 0;
};
Result<Point, JsonError> decode_json(const Json& json, JsonTag<Point>) {
  Point p;
  TRY(core::decode_json_record(json, {.name = "LogicalPoint", .accepts_array = true},
                               {{"x", p.x}, {"y", p.y}}));
  return p;
}

// A member with its own rule: a u64 that must also fit i64.
Result<std::uint64_t, JsonError> read_delay(const Json& json) {
  auto value = core::decode_json<std::uint64_t>(json);
  if (value && *value > 9223372036854775807ull)
    return core::fail(core::json_invalid_value(json, "i64"));
  return value;
}
struct Tick {
  std::uint64_t delay_ms = 0;
};
Result<Tick, JsonError> decode_json(const Json& json, JsonTag<Tick>) {
  Tick t;
  TRY(core::decode_json_record(json, {.name = "Tick", .accepts_array = false},
                               {{"tickDelayMs", t.delay_ms, &read_delay}}));
  return t;
}

template <class T>
std::string decode_value_error(const std::string& text) {
  auto parsed = core::parse_json(text);
  if (!parsed) return "parse: " + parsed.error().text();
  auto decoded = core::decode_json<T>(*parsed);
  return decoded ? "ok" : decoded.error().text();
}

template <class T>
std::string decode_text_error(const std::string& text) {
  auto decoded = core::decode_json_text<T>(text);
  return decoded ? "ok" : decoded.error().text();
}

const std::string command_required =
    R"("id":"a","title":"t","domain":"d","kind":"k","target":"n","effect":"e","security":"s","internal":false,"description":"x")";

TEST(JsonDecode, ErrorTextsMatchTheReader) {
  struct Case {
    std::string (*decode)(const std::string&);
    std::string input;
    std::string error;
  };
  const std::string req = command_required;
  const Case cases[] = {
      // Record of the command catalogue.
      {decode_value_error<CommandInfo>, "{" + req + "}", "ok"},
      {decode_value_error<CommandInfo>, R"({"id":"a"})", "missing field `title`"},
      {decode_value_error<CommandInfo>, R"({"ID":"a","Title":"t"})", "missing field `id`"},
      {decode_value_error<CommandInfo>, R"({"title":"t","internal":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"availability":null})",
       "invalid type: null, expected a string"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"timeoutMs":-1})",
       "invalid value: integer `-1`, expected u64"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"timeoutMs":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"timeoutMs":1e3})",
       "invalid type: floating point `1000.0`, expected u64"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"timeoutMs":"5"})",
       "invalid type: string \"5\", expected u64"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"labels":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"labels":null})",
       "invalid type: null, expected a sequence"},
      {decode_value_error<CommandInfo>, "{" + req + R"(,"transport":{}})",
       "invalid type: map, expected a sequence"},
      {decode_value_error<CommandInfo>, R"({"title":true,"auth":5})",
       "invalid type: integer `5`, expected a string"},
      {decode_value_error<CommandInfo>, R"({"internal":[1]})",
       "invalid type: sequence, expected a boolean"},
      {decode_value_error<CommandInfo>, R"("x")",
       "invalid type: string \"x\", expected struct CommandInfo"},
      {decode_value_error<CommandInfo>, "null", "invalid type: null, expected struct CommandInfo"},
      {decode_value_error<CommandInfo>, "5",
       "invalid type: integer `5`, expected struct CommandInfo"},
      {decode_value_error<CommandInfo>, "-2.5",
       "invalid type: floating point `-2.5`, expected struct CommandInfo"},
      {decode_value_error<CommandInfo>, "true",
       "invalid type: boolean `true`, expected struct CommandInfo"},
      {decode_value_error<CommandInfo>, R"(["a","t","d","k","n","e","s"])",
       "invalid length 8, expected struct CommandInfo with 20 elements"},
      {decode_value_error<CommandInfo>, R"(["a","t","d","k","n","e","s","all",false,"x"])",
       "invalid length 10, expected struct CommandInfo with 20 elements"},
      {decode_value_error<CommandInfo>,
       R"(["a","t","d","k","n","e","s","all",false,"x",null,[],null,null,null,null,null])",
       "invalid length 18, expected struct CommandInfo with 20 elements"},
      {decode_value_error<CommandInfo>,
       R"(["a","t","d","k","n","e","s","all",false,"x",null,[],null,null,null,null,null,[],null,null])",
       "ok"},
      {decode_value_error<CommandInfo>,
       R"(["a","t","d","k","n","e","s","all",false,"x",null,[],null,null,null,null,null,[],null])",
       "invalid length 19, expected struct CommandInfo with 20 elements"},
      {decode_value_error<CommandInfo>,
       R"(["a","t","d","k","n","e","s","all",false,"x",null,[],null,null,null,null,null,[],null,null,0])",
       "invalid length 21, expected fewer elements in array"},
      {decode_value_error<CommandInfo>, R"(["a","t","d","k","n","e","s",null])",
       "invalid type: null, expected a string"},

      // Unit-like enumerations.
      {decode_value_error<TriggerAction>, R"("selectAll")", "ok"},
      {decode_value_error<TriggerAction>, R"({"cut":null})", "ok"},
      {decode_value_error<TriggerAction>, R"("Copy")",
       "unknown variant `Copy`, expected one of `copy`, `cut`, `selectAll`"},
      {decode_value_error<TriggerAction>, R"({"paste":null})",
       "unknown variant `paste`, expected one of `copy`, `cut`, `selectAll`"},
      {decode_value_error<TriggerAction>, R"({"copy":1})",
       "invalid type: integer `1`, expected unit"},
      {decode_value_error<TriggerAction>, R"({"copy":null,"cut":null})",
       "invalid value: map, expected map with a single key"},
      {decode_value_error<TriggerAction>, "{}",
       "invalid value: map, expected map with a single key"},
      {decode_value_error<TriggerAction>, "5", "invalid type: integer `5`, expected string or map"},
      {decode_value_error<TriggerAction>, "[]", "invalid type: sequence, expected string or map"},
      {decode_value_error<std::vector<TriggerAction>>, R"(["copy","cut","copy"])", "ok"},
      {decode_value_error<std::vector<TriggerAction>>, R"({"copy":null})",
       "invalid type: map, expected a sequence"},
      {decode_value_error<Presentation>, R"("side")",
       "unknown variant `side`, expected `panel` or `mini`"},

      // Application filter, object and array forms.
      {decode_value_error<FilterConfig>, R"([2,[],[]])", "ok"},
      {decode_value_error<FilterConfig>,
       R"({"version":2,"blacklist":[],"whitelist":[],"comment":"x"})", "ok"},
      {decode_value_error<FilterConfig>, R"([2,[]])",
       "invalid length 2, expected struct ApplicationFilterConfigV2 with 3 elements"},
      {decode_value_error<FilterConfig>, R"([2,[],[],[]])",
       "invalid length 4, expected fewer elements in array"},
      {decode_value_error<FilterConfig>, R"({"whitelist":[],"blacklist":[]})",
       "missing field `version`"},
      {decode_value_error<FilterConfig>, R"({"version":256,"blacklist":[],"whitelist":[]})",
       "invalid value: integer `256`, expected u8"},
      {decode_value_error<FilterConfig>, R"({"version":2.0})",
       "invalid type: floating point `2.0`, expected u8"},
      {decode_value_error<FilterConfig>, R"({"version":-1})",
       "invalid value: integer `-1`, expected u8"},
      {decode_value_error<FilterConfig>, R"("v2")",
       "invalid type: string \"v2\", expected struct ApplicationFilterConfigV2"},
      {decode_value_error<FilterConfig>, R"([2,[["win32","exe","a","b"]],[]])",
       "unknown variant `exe`, expected one of `executable-name`, `bundle-id`, "
       "`designated-requirement`, "
       "`executable-path`"},
      {decode_value_error<FilterConfig>, R"([2,[],[["win32","bundle-id",5,"b"]]])",
       "invalid type: integer `5`, expected a string"},
      {decode_value_error<FilterConfig>, R"([2,[],[["win32","bundle-id","a"]]])",
       "invalid length 3, expected struct ApplicationFilterEntry with 4 elements"},
      {decode_value_error<FilterConfig>,
       R"([2,[],[{"platform":"win32","kind":"bundle-id","value":"a"}]])", "missing field `label`"},
      {decode_value_error<FilterConfig>, R"([2,[],[7]])",
       "invalid type: integer `7`, expected struct ApplicationFilterEntry"},

      // A closed record and a record that takes no array.
      {decode_value_error<Fragment>, R"({"x":1,"y":2,"angle":3})",
       "unknown field `angle`, expected one of `x`, `y`, `text`"},
      {decode_value_error<Fragment>, R"([1,2])",
       "invalid length 2, expected struct HighlightFragment with 3 elements"},
      {decode_value_error<Point>, R"({"x":1,"y":2,"z":3})", "ok"},
      {decode_value_error<Point>, R"([1])",
       "invalid length 1, expected struct LogicalPoint with 2 elements"},
      {decode_value_error<Tick>, R"([1])", "invalid type: sequence, expected struct Tick"},
      {decode_value_error<Tick>, R"({"tickDelayMs":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {decode_value_error<Tick>, R"({"tickDelayMs":9223372036854775807})", "ok"},

      // Primitives.
      {decode_value_error<std::uint32_t>, "4294967296",
       "invalid value: integer `4294967296`, expected u32"},
      {decode_value_error<std::int8_t>, "-129", "invalid value: integer `-129`, expected i8"},
      {decode_value_error<std::int64_t>, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {decode_value_error<std::int64_t>, "-9223372036854775808", "ok"},
      {decode_value_error<std::uint64_t>, "18446744073709551615", "ok"},
      {decode_value_error<std::uint64_t>, "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {decode_value_error<std::uint64_t>, "-0",
       "invalid type: floating point `-0.0`, expected u64"},
      {decode_value_error<std::uint16_t>, "1e20",
       "invalid type: floating point `1e20`, expected u16"},
      {decode_value_error<double>, R"("1")", "invalid type: string \"1\", expected f64"},
      {decode_value_error<double>, "18446744073709551615", "ok"},
      {decode_value_error<bool>, "0", "invalid type: integer `0`, expected a boolean"},
      {decode_value_error<double>, R"("a\"b\\c\n\t\u0000\u00e9\u0301\u00a0\u200b\u0007")",
       R"(invalid type: string "a\"b\\c\n\t\0é\u{301}\u{a0}\u{200b}\u{7}", expected f64)"},
      {decode_value_error<std::array<std::uint8_t, 3>>, "[1,2]",
       "invalid length 2, expected an array of length 3"},
      {decode_value_error<std::array<std::uint8_t, 3>>, "[1,2,3,4]",
       "invalid length 4, expected fewer elements in array"},
      {decode_value_error<std::array<std::uint8_t, 3>>, "[1,256]",
       "invalid value: integer `256`, expected u8"},
      {decode_value_error<std::array<std::uint8_t, 3>>, "\"red\"",
       "invalid type: string \"red\", expected an array of length 3"},
      {decode_value_error<std::map<std::string, std::uint32_t>>, R"({"a":1,"b":"2"})",
       "invalid type: string \"2\", expected u32"},
      {decode_value_error<std::map<std::string, std::uint32_t>>, "[]",
       "invalid type: sequence, expected a map"},
      {decode_value_error<std::optional<std::uint32_t>>, "null", "ok"},
      {decode_value_error<std::optional<std::uint32_t>>, "true",
       "invalid type: boolean `true`, expected u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.decode(c.input), c.error);
  }
}

TEST(JsonDecode, FromTextReportsPositionsAndRepeatedFields) {
  struct Case {
    std::string (*decode)(const std::string&);
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {decode_text_error<std::uint32_t>, R"("x")",
       "invalid type: string \"x\", expected u32 at line 1 column 3"},
      {decode_text_error<std::uint32_t>, " 4294967296 ",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
      {decode_text_error<std::string>, "[1]",
       "invalid type: sequence, expected a string at line 1 column 0"},
      {decode_text_error<std::string>, "  {}",
       "invalid type: map, expected a string at line 1 column 2"},
      {decode_text_error<std::string>, "{", "EOF while parsing an object at line 1 column 1"},
      {decode_text_error<std::string>, "\"a\" \"b\"", "trailing characters at line 1 column 5"},
      {decode_text_error<Point>, "{}", "missing field `x` at line 1 column 2"},
      {decode_text_error<Point>, R"({"x": 1, "y": "a"})",
       "invalid type: string \"a\", expected f64 at line 1 column 17"},
      {decode_text_error<Point>, "{\n  \"x\": 1,\n  \"y\": true\n}",
       "invalid type: boolean `true`, expected f64 at line 3 column 11"},
      {decode_text_error<Point>, R"({"x":1,"x":2,"y":3})",
       "duplicate field `x` at line 1 column 10"},
      {decode_text_error<Point>, R"({"x":1,"x" : 2})", "duplicate field `x` at line 1 column 11"},
      {decode_text_error<Point>, R"({"z":1,"z":2,"x":1,"y":2})", "ok"},
      {decode_text_error<Point>, "[1]",
       "invalid length 1, expected struct LogicalPoint with 2 elements at line 1 column 3"},
      {decode_text_error<Point>, "[1,2,3]", "trailing characters at line 1 column 6"},
      {decode_text_error<Point>, "[1, 2, [3]]", "trailing characters at line 1 column 8"},
      {decode_text_error<Point>, "\"p\"",
       "invalid type: string \"p\", expected struct LogicalPoint at line 1 column 3"},
      {decode_text_error<Fragment>, R"({"x":1,"angle":2})",
       "unknown field `angle`, expected one of `x`, `y`, `text` at line 1 column 14"},
      {decode_text_error<std::vector<Point>>, R"([{"x":1}])",
       "missing field `y` at line 1 column 8"},
      {decode_text_error<TriggerAction>, R"("Copy")",
       "unknown variant `Copy`, expected one of `copy`, `cut`, `selectAll` at line 1 column 6"},
      {decode_text_error<TriggerAction>, R"({"nope":null})",
       "unknown variant `nope`, expected one of `copy`, `cut`, `selectAll` at line 1 column 7"},
      {decode_text_error<TriggerAction>, R"({"copy":1})",
       "invalid type: integer `1`, expected unit at line 1 column 9"},
      {decode_text_error<TriggerAction>, R"({"copy":null,"cut":null})",
       "expected value at line 1 column 12"},
      {decode_text_error<TriggerAction>, "{}", "expected value at line 1 column 2"},
      {decode_text_error<TriggerAction>, " 5", "expected value at line 1 column 2"},
      {decode_text_error<TriggerAction>, R"({"copy":null})", "ok"},
      {decode_text_error<std::array<std::uint8_t, 3>>, "[1,2]",
       "invalid length 2, expected an array of length 3 at line 1 column 5"},
      {decode_text_error<std::array<std::uint8_t, 3>>, "[1,2,3,4]",
       "trailing characters at line 1 column 8"},
      {decode_text_error<FilterConfig>,
       R"({"version":2,"version":3,"blacklist":[],"whitelist":[]})",
       "duplicate field `version` at line 1 column 22"},
      {decode_text_error<FilterConfig>,
       R"({"version":2,"blacklist":[],"whitelist":[["linux","bundle-id","v",false]]})",
       "invalid type: boolean `false`, expected a string at line 1 column 71"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.decode(c.input), c.error);
  }
}

TEST(JsonDecode, RecordsTakeDefaultsAndKeepValues) {
  auto parsed = core::parse_json("{" + command_required +
                                 R"(,"auth":null,"deprecated":false,"example":{"b":1,"a":2}})");
  ASSERT_TRUE(parsed.has_value());
  auto info = core::decode_json<CommandInfo>(*parsed);
  ASSERT_TRUE(info.has_value()) << info.error().text();
  EXPECT_EQ(info->availability, "all");
  EXPECT_TRUE(info->labels.empty());
  EXPECT_FALSE(info->auth.has_value());
  EXPECT_FALSE(info->timeout_ms.has_value());
  ASSERT_TRUE(info->deprecated.has_value());
  EXPECT_EQ(core::write_json(*info->deprecated), "false");
  ASSERT_TRUE(info->example.has_value());
  EXPECT_EQ(core::write_json(*info->example), R"({"a":2,"b":1})");

  auto point = core::decode_json_text<Point>("[1.5, 2]");
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->x, 1.5);
  EXPECT_EQ(point->y, 2.0);
}

TEST(JsonDecode, FromTextWholeValuesComeOutAsParsed) {
  // Repeats inside a value kept whole read as the reader keeps them: sorted,
  // last one wins.
  auto value = core::decode_json_text<std::map<std::string, Json>>(
      R"({"k":{"b":1,"a":2,"b":3},"j":[{"z":0,"y":1}]})");
  ASSERT_TRUE(value.has_value()) << value.error().text();
  EXPECT_EQ(core::write_json(value->at("k")), R"({"a":2,"b":3})");
  EXPECT_EQ(core::write_json(value->at("j")), R"([{"y":1,"z":0}])");
  auto repeated = core::decode_json_text<std::map<std::string, std::uint32_t>>(R"({"a":1,"a":2})");
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->at("a"), 2u);
}

}  // namespace decode_test
