/*
 * Feeds literal texts to parse_json and read_json and checks the value that comes back, or the
 * exact error message with its line and column. Several tests walk a table of cases, and the tests
 * share no state, so they can run in any order. A result holds either a value or an error, so it
 * is asserted first and only then dereferenced. Many expected values are compared through
 * write_json, which means a change in the writer's output can fail these tests too.
 */
#include "src/core/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "src/core/json.h"

namespace {

using core::Json;

// The kind follows from both spelling and range. A fraction or exponent makes a float, a plain
// integer is unsigned, and one with a minus sign is signed. An integer outside those 64-bit ranges
// becomes a float instead of failing: 18446744073709551615 stays unsigned, and one more is written
// as 1.8446744073709552e19.
TEST(JsonReader, NumbersKeepTheirKindAndText) {
  struct Case {
    const char* text;
    Json::value_t kind;
    const char* written;
  };
  // The written column also pins where the notation changes: 1e15 is written out in full but 1e16
  // keeps its exponent, and 0.00001 stays decimal while 0.000001 becomes 1e-6. "-0" has to be a
  // float because an integer cannot hold a negative zero. Underflow gives a zero that keeps its
  // sign, as with -2e-400.
  const Case cases[] = {
      {"1", Json::value_t::number_unsigned, "1"},
      {"1.0", Json::value_t::number_float, "1.0"},
      {"0", Json::value_t::number_unsigned, "0"},
      {"-1", Json::value_t::number_integer, "-1"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e19"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e18"},
      {"-18446744073709551615", Json::value_t::number_float, "-1.8446744073709552e19"},
      {"1e20", Json::value_t::number_float, "1e20"},
      {"1E2", Json::value_t::number_float, "100.0"},
      {"5e-324", Json::value_t::number_float, "5e-324"},
      {"2e-400", Json::value_t::number_float, "0.0"},
      {"-2e-400", Json::value_t::number_float, "-0.0"},
      {"-0.0", Json::value_t::number_float, "-0.0"},
      {"-0", Json::value_t::number_float, "-0.0"},
      {"0.1", Json::value_t::number_float, "0.1"},
      {"1024.0", Json::value_t::number_float, "1024.0"},
      {"1e-7", Json::value_t::number_float, "1e-7"},
      {"1.5e-7", Json::value_t::number_float, "1.5e-7"},
      {"0.00001", Json::value_t::number_float, "0.00001"},
      {"0.000001", Json::value_t::number_float, "1e-6"},
      {"1e16", Json::value_t::number_float, "1e16"},
      {"1e15", Json::value_t::number_float, "1000000000000000.0"},
      {"123.456e1", Json::value_t::number_float, "1234.56"},
      {"1.7976931348623157e308", Json::value_t::number_float, "1.7976931348623157e308"},
      {"100000000000000000000000000000", Json::value_t::number_float, "1e29"},
      {"0.30000000000000004", Json::value_t::number_float, "0.30000000000000004"},
      {"-12.5e+3", Json::value_t::number_float, "-12500.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = core::parse_json(c.text);
    // A failed ASSERT leaves the whole test, so the cases after it do not run. The trace above
    // names the text that stopped it.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(parsed->type(), c.kind);
    EXPECT_EQ(core::write_json(*parsed), c.written);
  }
}

TEST(JsonReader, RefusesWithTheReaderMessageAndPosition) {
  struct Case {
    // A std::string, not a char pointer, because one case holds a NUL byte and needs an explicit
    // length to keep what follows it.
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[]a", "trailing characters at line 1 column 3"},
      {"nulla", "trailing characters at line 1 column 5"},
      {"1a", "trailing characters at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {std::string("\"a\0\"", 4),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
      {"00", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"NaN", "expected value at line 1 column 1"},
      {"{\n  \"a\": [1,\n    oops]\n}", "expected value at line 3 column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = core::parse_json(c.text);
    // The streamed text is evaluated only when the assertion fails, that is when a value exists,
    // so dereferencing parsed here is valid.
    ASSERT_FALSE(parsed.has_value()) << core::write_json(*parsed);
    EXPECT_EQ(parsed.error().text(), c.error);
    // Left unbuilt, the same value is refused by the same rules at the same place.
    const std::size_t start = std::min(c.text.find_first_not_of(" \n\t\r"), c.text.size());
    // The offset of the first byte that is not whitespace is where the outermost value starts, so
    // the whole document is left unbuilt. For "" and "   " the search finds nothing and returns
    // npos, which min brings down to the text size, 0 and 3.
    auto unbuilt = core::read_json(c.text, core::JsonReadOptions{.unbuilt_at = start});
    ASSERT_FALSE(unbuilt.has_value());
    EXPECT_EQ(unbuilt.error().text(), c.error);
  }
}

// Arrays and objects count against the same limit, so both are tried. The innermost 1 is a scalar
// and adds no level: 128 openers pass and the 129th is refused.
TEST(JsonReader, NestingOf128IsReadAndDeeperIsRefused) {
  for (char open : {'[', '{'}) {
    auto nested = [open](std::size_t depth) {
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? "[" : "{\"k\":";
      text += "1";
      for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? ']' : '}';
      return text;
    };
    EXPECT_TRUE(core::parse_json(nested(128)).has_value());
    auto refused = core::parse_json(nested(129));
    ASSERT_FALSE(refused.has_value());
    // The error stands at the opener that goes too deep. Each "[" is one byte, so the 129th is at
    // column 129. Each {"k": is five bytes, so 128 of them fill 640 columns and the next brace is
    // at 641.
    const std::size_t column = open == '[' ? 129 : 128 * 5 + 1;
    EXPECT_EQ(refused.error().text(),
              "recursion limit exceeded at line 1 column " + std::to_string(column));
  }
}

TEST(JsonReader, AValueLeftUnbuiltIsNullAndItsRepeatedKeysAreStillNoted) {
  const std::string text = R"({"a":1,"p":{"s":[{"k":"x","k":"\u00e9"},[[{}]]],"t":"é"},"z":[2]})";
  std::vector<core::JsonRepeatedKey> repeated;
  // The search finds the brace that opens the value of "p", at offset 11. unbuilt_at must be the
  // offset of a value's first byte.
  auto read = core::read_json(
      text, core::JsonReadOptions{.repeated_keys = &repeated, .unbuilt_at = text.find("{\"s\"")});
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // Only the chosen value turns into null. The member after it, "z", is still built, so reading
  // resumes correctly past the skipped text.
  EXPECT_EQ(core::write_json(*read), R"({"a":1,"p":null,"z":[2]})");
  // The pointer leads to the first element of "s" inside the skipped value, so paths are tracked
  // there even though nothing is built.
  EXPECT_EQ(repeated, (std::vector<core::JsonRepeatedKey>{{"/p/s/0", "k"}}));
  // An offset where no value starts leaves everything built.
  auto whole = core::read_json(text, core::JsonReadOptions{.unbuilt_at = 1});
  // Offset 1 is the quote that opens the key "a", and a key is not a value.
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, *core::parse_json(text));
  // Left unbuilt, the nesting bound still holds.
  std::string deep = "{\"p\":";
  // The outer object is one level and the 128 arrays bring the nesting to 129, one above the
  // limit. The prefix {"p": is five bytes long, so offset 5 below is the first "[".
  for (int i = 0; i < 128; ++i) deep += "[";
  for (int i = 0; i < 128; ++i) deep += "]";
  deep += "}";
  auto refused = core::read_json(deep, core::JsonReadOptions{.unbuilt_at = 5});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), core::parse_json(deep).error().text());
}

TEST(JsonReader, ObjectsComeOutByteSortedWithTheLastRepeatedValue) {
  // The keys sort by their UTF-8 bytes: B is 0x42, _ 0x5F, a 0x61, b 0x62, ~ 0x7E, and é starts
  // with 0xC3, so it comes last. The second "b" replaces the value 1 with 4, and the nested object
  // is sorted as well.
  auto parsed = core::parse_json(R"({"b":1,"_":2,"a":{"z":1,"Z":2},"B":3,"b":4,"\u00e9":5,"~":6})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(core::write_json(*parsed), R"({"B":3,"_":2,"a":{"Z":2,"z":1},"b":4,"~":6,"é":5})");
}

TEST(JsonReader, NotesEachKeyGivenTwiceWithItsObjectsPointer) {
  struct Case {
    const char* text;
    std::vector<core::JsonRepeatedKey> repeated;
  };
  // A key given three times is noted once. Within one object the notes come in key order, not text
  // order: "b" is repeated first in the third case, but "a" is listed first. The path names the
  // object that holds the key, with "" for the root. As in JSON Pointer, "/" in a name becomes ~1
  // and "~" becomes ~0, so a/b gives /a~1b.
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2,"a":3})", {{"", "a"}}},
      {R"({"b":1,"a":2,"b":3,"a":4})", {{"", "a"}, {"", "b"}}},
      {R"({"p":{"r":[{"k":1},{"k":1,"k":2}]}})", {{"/p/r/1", "k"}}},
      {R"({"a/b":{"x":0,"x":1},"m~n":{"y":0,"y":1}})", {{"/a~1b", "x"}, {"/m~0n", "y"}}},
      {R"([[],{"z":0,"z":0}])", {{"/1", "z"}}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that every case starts with an empty list.
    std::vector<core::JsonRepeatedKey> repeated;
    auto parsed = core::read_json(c.text, core::JsonReadOptions{.repeated_keys = &repeated});
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(repeated, c.repeated) << c.text;
    EXPECT_EQ(*parsed, *core::parse_json(c.text)) << "the value is read as without notes";
  }
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\x7F\"", "caf\xC3\xA9 \xF0\x9F\x98\x80\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = core::parse_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(parsed->get<std::string>(), c.value);
  }
}

TEST(JsonReader, AcceptsSurroundingWhitespaceOnly) {
  auto parsed = core::parse_json(" \t\r\n{\"a\" : [ 1 , true , null ] }\n ");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(core::write_json(*parsed), R"({"a":[1,true,null]})");
  // Form feed is not among the four whitespace characters JSON allows, so it counts as trailing
  // text.
  EXPECT_FALSE(core::parse_json("{}\f").has_value());
  // The explicit length 3 keeps the NUL in the text. It must be refused like any other trailing
  // byte and not be taken as the end of the input.
  EXPECT_FALSE(core::parse_json(std::string("{}\0", 3)).has_value());
}

}  // namespace
