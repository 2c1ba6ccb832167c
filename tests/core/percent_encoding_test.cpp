#include "src/core/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEncoding, DecodesEscapesAndKeepsMalformedOnes) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"%e2%82%AC", "\xe2\x82\xac"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::percent_decode(c.text), c.decoded);
  }
}

TEST(PercentEncoding, EncodesThePathSetOnlyAndRoundTrips) {
  EXPECT_EQ(core::percent_encode_url_path("C:\\Users\\A B\\db #1?.sqlite"),
            "C:\\Users\\A%20B\\db%20%231%3F.sqlite");
  EXPECT_EQ(core::percent_encode_url_path("/a/{x}`<y>\"\x7f"), "/a/%7Bx%7D%60%3Cy%3E%22%7F");
  EXPECT_EQ(core::percent_encode_url_path("\xc3\xa9\t"), "%C3%A9%09");
  EXPECT_EQ(core::percent_encode_url_path("%-._~!$&'()*+,;=:@"), "%-._~!$&'()*+,;=:@");

  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != '%') all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(core::percent_decode(core::percent_encode_url_path(all)), all);
}

}  // namespace
