#include "src/core/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Hex, EncodesEveryByteLowerCaseAndDecodesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string text = core::hex_encode(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(504), "fcfdfeff");
  auto decoded = core::hex_decode(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), all);
}

TEST(Hex, DecodeAcceptsBothCasesAndRefusesBadInput) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"DEADbeef", {0xde, 0xad, 0xbe, 0xef}, ""},
      {"0aF0", {0x0a, 0xf0}, ""},
      {"abc", {}, "odd number of hex digits: 3"},
      {"0g", {}, "invalid hex digit 'g' at offset 1"},
      {"+0", {}, "invalid hex digit '+' at offset 0"},
      {"00 1", {}, "invalid hex digit ' ' at offset 2"},
      {std::string("0\x80", 2), {}, "invalid hex digit 0x80 at offset 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = core::hex_decode(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_EQ(*decoded, c.bytes);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

}  // namespace
