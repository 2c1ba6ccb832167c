/*
 * Checks the text produced by write_json and write_json_pretty, first against fixed expectations
 * and then by reading it back with parse_json. The fixed cases cover escaping, replacement of bad
 * UTF-8, non-finite numbers, member order and indentation. The last test generates documents with
 * random_value and compares them with same_json after a round trip. Those two helpers depend on
 * each other: the generator has to yield values in the form the reader returns, with the same
 * number kinds and sorted members, because the comparison is strict about both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/json_pretty.h"

namespace {

using core::Json;

// Equality that also tells 1 from 1.0 and 0.0 from -0.0, which Json's own
// operator== does not.
bool same_json(const Json& a, const Json& b) {
  // Comparing kinds first is what separates 1 from 1.0. It also separates signed from unsigned
  // integers of equal value.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      // Comparing the bytes separates 0.0 from -0.0, which == treats as equal.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Both objects are walked in step, which is valid only because the sizes were found equal
      // above. Order counts: the same members stored in another order are not the same here.
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !same_json(x.value(), y.value())) return false;
      return true;
    }
    default:
      return a == b;
  }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string value;
    const char* written;
  };
  const Case cases[] = {
      {"plain / slash", R"("plain / slash")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad\xFF"
       "byte",
       "\"bad\xEF\xBF\xBD"
       "byte\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(core::write_json(Json(c.value)), c.written);
  }
  // A bad byte found after escapes, in a member's name and in a later
  // element: what was written of that string before is written again, the
  // rest of the text kept.
  EXPECT_EQ(core::write_json(Json::array({"ok", "q\"\n\xFF\x01"})),
            "[\"ok\",\"q\\\"\\n\xEF\xBF\xBD\\u0001\"]");
  // \xC3 starts a two-byte character that never ends. It is replaced in a member's name just as in
  // a value, and the tab before it is still escaped only once.
  EXPECT_EQ(core::write_json(Json{{"a\tb\xC3", 1}}), "{\"a\\tb\xEF\xBF\xBD\":1}");
}

// Strings are scanned a word at a time: every byte that needs escaping, and
// every byte that is not UTF-8, is found wherever it stands in a long string.
TEST(JsonWriter, FindsEachByteToEscapeAtAnyPlaceOfALongString) {
  const auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      // Where char is signed, bytes from 0x80 up are negative and would pass the test for less
      // than 0x20. The cast keeps UTF-8 text out of that branch.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (byte < 0x20) {
        // Six characters and the terminating NUL take seven bytes.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        out += escaped;
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  // Around them: ASCII (0x20 and 0x7f included, neither escaped) or two-byte UTF-8.
  for (const std::string& unit : {std::string(" a~\x7f"), std::string("\xC3\xA9")}) {
    // Runs from the empty string to several machine words. The text is filled with whole units, so
    // it can be longer than asked: length 5 with the four-byte ASCII unit gives 8 bytes.
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string around;
      while (around.size() < length) around += unit;
      // Stepping by whole units never splits a two-byte character, which would make the text
      // invalid UTF-8. The inclusive bound also places the byte after the last unit.
      for (std::size_t at = 0; at <= around.size(); at += unit.size()) {
        for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\0'}) {
          std::string value = around;
          value.insert(at, 1, special);
          SCOPED_TRACE(testing::Message()
                       << "length " << length << " at " << at << " byte " << int(special));
          const std::string written = core::write_json(Json(value));
          ASSERT_EQ(written, reference(value));
          auto read = core::parse_json(written);
          ASSERT_TRUE(read.has_value()) << read.error().text();
          ASSERT_EQ(read->get<std::string>(), value);
          // Written raw into the text instead, a control byte is refused.
          if (static_cast<unsigned char>(special) < 0x20) {
            std::string raw = "\"" + around + "\"";
            // The added 1 skips the opening quote, so the byte lands at the same place in the
            // string as before.
            raw.insert(1 + at, 1, special);
            EXPECT_FALSE(core::parse_json(raw).has_value());
          }
        }
        // A byte that is no UTF-8 among ASCII: refused by the reader, replaced by the writer.
        std::string bad = std::string(length, 'a');
        // The position can lie past the end of this string, since around may have been rounded up:
        // at length 5 it reaches 8. The min keeps the insert in range.
        bad.insert(std::min(at, bad.size()), 1, '\xFF');
        EXPECT_FALSE(core::parse_json("\"" + bad + "\"").has_value()) << length << " " << at;
        EXPECT_NE(core::write_json(Json(bad)).find("\xEF\xBF\xBD"), std::string::npos);
      }
    }
  }
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNull) {
  Json value = Json::array({std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 2.0});
  // JSON has no spelling for infinity or NaN, so the value is lost and reads back as null. The
  // finite 2.0 next to them is unaffected.
  EXPECT_EQ(core::write_json(value), "[null,null,null,2.0]");
  // On its own, json_double_text does spell these values out. Its result is valid JSON only for
  // finite numbers.
  EXPECT_EQ(core::json_double_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(core::json_double_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(JsonWriter, KeepsMemberOrderOfRecordsAndSortsOnRequest) {
  Json record = Json::object();
  record["windowLabel"] = "main";
  record["diagnosticId"] = nullptr;
  record["attempt"] = 2;
  EXPECT_EQ(core::write_json(record), R"({"windowLabel":"main","diagnosticId":null,"attempt":2})");
  Json nested = Json::object();
  nested["z"] = Json::array({record});
  nested["a"] = 1.5;
  // Sorting reaches through the array: the record inside "z" is reordered too, not just the outer
  // object.
  EXPECT_EQ(core::write_json(core::json_sorted(nested)),
            R"({"a":1.5,"z":[{"attempt":2,"diagnosticId":null,"windowLabel":"main"}]})");
}

TEST(JsonWriter, PrettyFormMatchesTheStoreFiles) {
  auto parsed = core::parse_json(
      R"({"b":{"list":[1,2.0,"x",[],{}],"empty":{}},"a":[],"c":{"n":null,"t":true,"f":false,"i":-3}})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  // The members come out sorted because parse_json stored them that way, not because the pretty
  // writer sorts. Empty arrays and objects stay on one line, and there is no newline at the end.
  EXPECT_EQ(core::write_json_pretty(*parsed),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {\n"
            "    \"empty\": {},\n"
            "    \"list\": [\n"
            "      1,\n"
            "      2.0,\n"
            "      \"x\",\n"
            "      [],\n"
            "      {}\n"
            "    ]\n"
            "  },\n"
            "  \"c\": {\n"
            "    \"f\": false,\n"
            "    \"i\": -3,\n"
            "    \"n\": null,\n"
            "    \"t\": true\n"
            "  }\n"
            "}");
  EXPECT_EQ(core::write_json_pretty(Json::object()), "{}");
  EXPECT_EQ(core::write_json_pretty(Json::array()), "[]");
  EXPECT_EQ(core::write_json_pretty(Json("s")), "\"s\"");
}

TEST(JsonWriter, PrettyFormCanSortMembersBuiltInCodeAndStartDeeper) {
  Json value = Json::object();
  value["z"] = 1;
  value["a"] = Json::object();
  value["a"]["y"] = true;
  value["a"]["b"] = Json::array({Json::object({{"k", 1}})});
  std::string sorted;
  // Depth 1 is for a value that follows a key already written one level deep. The first brace gets
  // no indent, the members get four spaces and the closing brace two.
  core::append_json_pretty(sorted, value, 1, core::JsonMemberOrder::by_key_bytes);
  EXPECT_EQ(sorted,
            "{\n"
            "    \"a\": {\n"
            "      \"b\": [\n"
            "        {\n"
            "          \"k\": 1\n"
            "        }\n"
            "      ],\n"
            "      \"y\": true\n"
            "    },\n"
            "    \"z\": 1\n"
            "  }");
  std::string stored;
  core::append_json_pretty(stored, value, 0, core::JsonMemberOrder::as_stored);
  // Here "z" stays before "a", so this also shows that write_json_pretty keeps the stored order.
  EXPECT_EQ(stored, core::write_json_pretty(value));
}

// Random documents: every number kind, awkward doubles, every control
// character and multi-byte text; what is written reads back identical.
Json random_value(std::mt19937_64& rng, int depth) {
  // Past depth 3 only the six scalar picks remain, which ends the recursion. At most four
  // containers nest, far below the reader's limit of 128.
  const auto pick = rng() % (depth > 3 ? 6 : 8);
  switch (pick) {
    case 0:
      return nullptr;
    case 1:
      return (rng() & 1) != 0;
    case 2:
      // The random shift of 0 to 63 bits spreads the values over all lengths. Without it nearly
      // every number would have 19 or 20 digits.
      return static_cast<std::uint64_t>(rng() >> (rng() % 64));
    case 3:
      // Always negative, because the reader returns integers without a minus sign as unsigned and
      // same_json would then see another kind. Shifting by at least 1 keeps the value within
      // int64: the largest, 2^63 - 1, gives -2^63 without overflow.
      return -static_cast<std::int64_t>(rng() >> (1 + rng() % 63)) - 1;
    case 4: {
      double number = 0;
      // Random bits reach subnormals and extreme exponents that a uniform range would hardly ever
      // give. Infinity and NaN are drawn again because they are written as null and could not read
      // back identical.
      do {
        const std::uint64_t bits = rng();
        std::memcpy(&number, &bits, sizeof number);
      } while (!std::isfinite(number));
      // About a third are replaced by ordinary numbers from -15625.0 to just under 15625, which
      // random bits rarely produce. The cast to a signed type comes before the subtraction, which
      // would otherwise wrap around.
      if (rng() % 3 == 0)
        number = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 64.0;
      return number;
    }
    case 5: {
      // Each piece is complete, valid UTF-8, so any sequence of them is too and the writer has
      // nothing to replace.
      static const char* const pieces[] = {"a",
                                           "\"",
                                           "\\",
                                           "/",
                                           "\n",
                                           "\x01",
                                           "\x1f",
                                           "\x7f",
                                           "\xC3\xA9",
                                           "\xE2\x80\xA8",
                                           "\xF0\x9F\x98\x80",
                                           "\t",
                                           " ",
                                           "\xEF\xBB\xBF"};
      std::string text;
      for (auto n = rng() % 8; n > 0; --n) text += pieces[rng() % std::size(pieces)];
      return text;
    }
    case 6: {
      Json array = Json::array();
      for (auto n = rng() % 5; n > 0; --n) array.push_back(random_value(rng, depth + 1));
      return array;
    }
    default: {
      Json object = Json::object();
      // A letter drawn twice overwrites the earlier member, so the object may end up with fewer
      // members than n.
      for (auto n = rng() % 5; n > 0; --n)
        object[std::string(1, static_cast<char>('a' + rng() % 26))] = random_value(rng, depth + 1);
      // The reader returns members sorted by key bytes and same_json compares them in order, so an
      // unsorted object would fail the round trip.
      return core::json_sorted(object);
    }
  }
}

TEST(JsonWriter, WrittenTextReadsBackIdentical) {
  // The fixed seed makes each run produce the same documents, so a failure can be repeated.
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 2000; ++round) {
    const Json value = random_value(rng, 0);
    for (bool pretty : {false, true}) {
      const std::string text = pretty ? core::write_json_pretty(value) : core::write_json(value);
      auto parsed = core::parse_json(text);
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().text();
      ASSERT_TRUE(same_json(*parsed, value))
          << text << " read back as " << core::write_json(*parsed);
      // Holds for the pretty text as well: reading it back and writing it compactly must give the
      // same bytes as writing the value directly.
      ASSERT_EQ(core::write_json(*parsed), core::write_json(value));
    }
  }
}

}  // namespace
