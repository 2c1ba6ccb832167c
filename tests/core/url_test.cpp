#include "src/core/url.h"

#include <gtest/gtest.h>

#include <string>

#include "src/core/url_host.h"

namespace {

struct UrlCase {
  const char* input;
  const char* base;      // "" for none
  const char* expected;  // the serialisation, or the failure reason
  bool fails = false;
};

void check(const UrlCase& c) {
  SCOPED_TRACE(std::string("input `") + c.input + "` base `" + c.base + "`");
  std::optional<core::Url> base;
  if (*c.base != '\0') {
    auto parsed_base = core::parse_url(c.base);
    ASSERT_TRUE(parsed_base) << parsed_base.error();
    base = *parsed_base;
  }
  auto url = core::parse_url(c.input, base ? &*base : nullptr);
  if (c.fails) {
    ASSERT_FALSE(url) << core::serialize_url(*url);
    EXPECT_EQ(url.error(), c.expected);
    return;
  }
  ASSERT_TRUE(url) << url.error();
  const std::string text = core::serialize_url(*url);
  EXPECT_EQ(text, c.expected);
  // What the parser writes, it reads back unchanged.
  auto again = core::parse_url(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(core::serialize_url(*again), text);
}

TEST(UrlParse, SpecialSchemesNormaliseSchemeHostPortAndPath) {
  const UrlCase cases[] = {
      {"HTTP://Example.COM", "", "http://example.com/"},
      {"https://example.com:443/x", "", "https://example.com/x"},
      {"http://example.com:0080/", "", "http://example.com/"},
      {"http://example.com:8080", "", "http://example.com:8080/"},
      {"http://example.com:0/", "", "http://example.com:0/"},
      {"http://example.com:/p", "", "http://example.com/p"},
      {"ws://h:80/", "", "ws://h/"},
      {"ftp://h:21/", "", "ftp://h/"},
      {"http:\\\\h\\a\\b", "", "http://h/a/b"},
      {"http:////h/", "", "http://h/"},
      {"http:h/x", "", "http://h/x"},
      {"  \t http://h/\n a\tb \x01", "", "http://h/%20ab"},
      {"http://h/a/./b/../c", "", "http://h/a/c"},
      {"http://h/a/%2E/b/%2e%2E/c/.", "", "http://h/a/c/"},
      {"http://h/..", "", "http://h/"},
      {"http://h/a/..", "", "http://h/"},
      {"http://user:pa:ss@h/", "", "http://user:pa%3Ass@h/"},
      {"http://a@b@h/", "", "http://a%40b@h/"},
      {"http://:@h/", "", "http://h/"},
      {"http://:pw@h/", "", "http://:pw@h/"},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParse, PercentEncodesEachComponentWithItsOwnSet) {
  const UrlCase cases[] = {
      {"http://127.0.0.1/a b", "", "http://127.0.0.1/a%20b"},
      {"http://h/\"<>`{}^|", "", "http://h/%22%3C%3E%60%7B%7D%5E|"},
      {"http://h/?a b\"'<>`#f", "", "http://h/?a%20b%22%27%3C%3E`#f"},
      {"foo://h/?a'b", "", "foo://h/?a'b"},
      {"http://h/#a b\"<>`#", "", "http://h/#a%20b%22%3C%3E%60#"},
      {"http://h/caf\xc3\xa9", "", "http://h/caf%C3%A9"},
      {"http://h/%zz%41", "", "http://h/%zz%41"},
      {"http://u s:p@w@h/", "", "http://u%20s:p%40w@h/"},
      {"http://h/\x7f", "", "http://h/%7F"},
      {"mailto:a b@example.com", "", "mailto:a b@example.com"},
      {"data:text/plain,\x01\xc3\xa9", "", "data:text/plain,%01%C3%A9"},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParse, HostsAreParsedAsTheirKind) {
  const UrlCase cases[] = {
      {"http://0x7f.1/", "", "http://127.0.0.1/"},
      {"http://2130706433/", "", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "", "http://127.0.0.1/"},
      {"http://%31%32%37.0.0.1/", "", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]/", "", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]:81/", "", "http://[1:0:0:2::3]:81/"},
      {"http://[::ffff:192.168.0.1]/", "", "http://[::ffff:c0a8:1]/"},
      {"http://[1:2:3:4:5:6:7:8]/", "", "http://[1:2:3:4:5:6:7:8]/"},
      {"http://%41.example/", "", "http://a.example/"},
      {"http://b\xc3\xbc"
       "cher.example/",
       "", "http://xn--bcher-kva.example/"},
      {"http://B\xc3\x9c"
       "CHER.example/",
       "", "http://xn--bcher-kva.example/"},
      {"http://\xe4\xbe\x8b\xe3\x80\x82test/", "", "http://xn--fsq.test/"},
      {"foo://Host/", "", "foo://Host/"},
      {"foo://h%20st/", "", "foo://h%20st/"},
      {"foo://\xc3\xa9/", "", "foo://%C3%A9/"},
      {"foo://[::1]/", "", "foo://[::1]/"},
      {"foo://", "", "foo://"},
      {"foo://h:99999999", "", "invalid port number", true},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParse, RefusesWhatIsNoUrlWithTheReason) {
  const UrlCase cases[] = {
      {"", "", "relative URL without a base", true},
      {"example.com/x", "", "relative URL without a base", true},
      {"1http://h/", "", "relative URL without a base", true},
      {"//h/x", "", "relative URL without a base", true},
      {"http://", "", "empty host", true},
      {"http:///x", "", "http://x/"},
      {"http://user@/x", "", "empty host", true},
      {"http://:80/", "", "empty host", true},
      {"http://h:65536/", "", "invalid port number", true},
      {"http://h:8o/", "", "invalid port number", true},
      {"http://h:-1/", "", "invalid port number", true},
      {"http://1.2.3.4.5/", "", "invalid IPv4 address", true},
      {"http://256.0.0.1/", "", "invalid IPv4 address", true},
      {"http://0x100000000/", "", "invalid IPv4 address", true},
      {"http://09/", "", "invalid IPv4 address", true},
      {"http://[::1/", "", "invalid IPv6 address", true},
      {"http://[1:2:3:4:5:6:7:8:9]/", "", "invalid IPv6 address", true},
      {"http://[::1::2]/", "", "invalid IPv6 address", true},
      {"http://[::1.2.3]/", "", "invalid IPv6 address", true},
      {"http://a<b/", "", "invalid domain character", true},
      {"http://a%2Fb/", "", "invalid domain character", true},
      {"http://a^b/", "", "invalid domain character", true},
      {"http://h\xff/", "", "invalid international domain name", true},
      {"http://h%FF/", "", "invalid international domain name", true},
      {"http://a\xc2\x80"
       "b/",
       "", "invalid international domain name", true},
      {"http://%00/", "", "invalid domain character", true},
      {"foo://a<b/", "", "invalid domain character", true},
      {"mailto:x", "mailto:y", "mailto:x"},
      {"x", "mailto:y", "relative URL without a base", true},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParse, ResolvesAgainstABase) {
  const UrlCase cases[] = {
      {"/b/c", "http://h/a/x?q#f", "http://h/b/c"},
      {"c", "http://h/a/x?q#f", "http://h/a/c"},
      {"../c", "http://h/a/b/x", "http://h/a/c"},
      {"?z", "http://h/a/x?q#f", "http://h/a/x?z"},
      {"#g", "http://h/a/x?q#f", "http://h/a/x?q#g"},
      {"", "http://h/a/x?q#f", "http://h/a/x?q"},
      {"//other:81/p", "http://u:p@h/a", "http://other:81/p"},
      {"https://o/p", "http://h/a", "https://o/p"},
      {"http:x", "http://h/a/b", "http://h/a/x"},
      {"\\\\o\\p", "http://h/a", "http://o/p"},
      {"#frag", "mailto:someone", "mailto:someone#frag"},
      {"d", "file:///C:/a/b", "file:///C:/a/d"},
      {"/d", "file:///C:/a/b", "file:///C:/d"},
      {"..", "file:///C:/", "file:///C:/"},
      {"D:/x", "file:///C:/a", "d:/x"},
      {"/D:/x", "file:///C:/a", "file:///D:/x"},
      {"x", "foo://h/a/b", "foo://h/a/x"},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParse, FileUrls) {
  const UrlCase cases[] = {
      {"file:x", "", "file:///x"},
      {"file:\x01x", "", "file:///%01x"},
      {"file:x\x01y", "", "file:///x%01y"},
      {"file:/x", "", "file:///x"},
      {"file:///x/y", "", "file:///x/y"},
      {"file://localhost/x", "", "file:///x"},
      {"file://LocalHost/x", "", "file:///x"},
      {"file://Server/share/f", "", "file://server/share/f"},
      {"file:C|/x", "", "file:///C:/x"},
      {"file:///C|/x/../..", "", "file:///C:/"},
      {"file://C:/x", "", "file:///C:/x"},
      {"FILE:\\\\srv\\x", "", "file://srv/x"},
      {"file:", "", "file:///"},
      {"file:?q", "", "file:///?q"},
      {"file://h:80/", "", "invalid domain character", true},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParse, OtherSchemesKeepTheirShape) {
  const UrlCase cases[] = {
      {"mailto:someone@example.com", "", "mailto:someone@example.com"},
      {"Web+Demo:/.//not-a-host/", "", "web+demo:/.//not-a-host/"},
      {"web+demo:/..//x", "", "web+demo:/.//x"},
      {"foo:/a/../b", "", "foo:/b"},
      {"foo:///x", "", "foo:///x"},
      {"foo://h", "", "foo://h"},
      {"foo://h/a\\b", "", "foo://h/a\\b"},
      {"javascript:alert(1)", "", "javascript:alert(1)"},
      {"about:blank", "", "about:blank"},
      {"sc:\\../", "", "sc:\\../"},
  };
  for (const UrlCase& c : cases) check(c);
}

TEST(UrlParts, PathHostAndOrigin) {
  auto url = core::parse_url("https://User@Example.com:8443/a%20b?q#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(core::url_path(*url), "/a%20b");
  EXPECT_EQ(core::url_host_port(*url), "example.com:8443");
  EXPECT_EQ(core::serialize_url(*url, true), "https://User@example.com:8443/a%20b?q");
  struct OriginCase {
    const char* a;
    const char* b;
    bool same;
  };
  const OriginCase origins[] = {
      {"http://h/", "http://h:80/x", true},       {"http://h/", "https://h/", false},
      {"http://h/", "http://h:81/", false},       {"http://h/", "http://H./", false},
      {"https://u:p@h/a", "https://h/b?c", true},
  };
  for (const auto& o : origins) {
    auto a = core::parse_url(o.a);
    auto b = core::parse_url(o.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(core::same_origin(*a, *b), o.same) << o.a << " ~ " << o.b;
  }
}

TEST(UrlHost, PunycodeEncodesLabelsOutsideAscii) {
  EXPECT_EQ(*core::punycode_label("b\xc3\xbc"
                                  "cher"),
            "xn--bcher-kva");
  EXPECT_EQ(*core::punycode_label("\xe4\xbe\x8b"), "xn--fsq");
  EXPECT_EQ(*core::punycode_label("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80"),
            "xn--e1afmkfd");
  EXPECT_FALSE(core::punycode_label("\xc3"));
}

}  // namespace
