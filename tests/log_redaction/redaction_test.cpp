#include "src/log_redaction/redaction.h"

#include <gtest/gtest.h>

#include <string>

#include "src/log_redaction/url_redaction.h"

namespace velquist_lib::log_redaction {
namespace {

struct RedactionCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Redaction, GoldenTable) {
  const RedactionCase cases[] = {
      {"empty", "", ""},
      {"plain fields stay", "[capsule] event=shown outcome=ok", "[capsule] event=shown outcome=ok"},
      // One line.
      {"line breaks and tab", "a\nb\rc\td", "a b c d"},
      {"DEL and C1 controls", "x\x7fy\xc2\x85z\xc2\x9f", "x y z "},
      {"NUL", std::string("a\0b", 3), "a b"},
      // URLs.
      {"credentials query fragment",
       "see https://User:Pass@Example.COM:443/a/./b/../c?q=1#frag end",
       "see https://example.com/a/c end"},
      {"non-default port and empty path", "http://Example.com:8080", "http://example.com:8080/"},
      {"ipv6 host", "HTTP://[2001:DB8:0:0:0:0:0:1]:80/x?y", "http://[2001:db8::1]/x"},
      {"ipv4 number forms", "http://0x7f.1/", "http://127.0.0.1/"},
      {"path percent-encoded", "https://h.example/a{b}`c", "https://h.example/a%7Bb%7D%60c"},
      {"url ends at whitespace", "http://a.example b", "http://a.example/ b"},
      {"unparseable host", "call http://%zz/x failed", "call <url> failed"},
      {"empty host after credentials", "http://user@/x", "<url>"},
      {"port out of range", "http://a.example:70000/", "<url>"},
      {"file url", "open file:///C:/Users/me/a.txt now", "open <path> now"},
      {"file url with host", "FILE://server/share/x", "<path>"},
      {"no word boundary before scheme", "xhttp://a.example?x", "xhttp://a.example?x"},
      {"url in quotes", "url=\"https://a.example/p?token=1\"", "url=\"https://a.example/p\""},
      // Windows paths.
      {"drive path at start", "C:\\Users\\me\\file.txt failed", "<path> failed"},
      {"drive path after parenthesis", "open (C:\\x\\y) now", "open (<path> now"},
      {"forward slashes", "path=d:/data/x.db", "path=<path>"},
      {"letter before drive", "aC:\\x", "aC:\\x"},
      {"digit before drive", "1C:\\x", "1C:\\x"},
      {"drive without path", "C:\\", "C:\\"},
      {"unc path", "share \\\\server\\dir\\f.txt,", "share <path>,"},
      {"path stops at quote", "'C:\\a b'", "'<path> b'"},
      // Unix paths.
      {"home path", "/home/user/a.txt", "<path>"},
      {"after equals", "path=/tmp/x.sock", "path=<path>"},
      {"quoted", "open '/Users/A/b' ok", "open '<path>' ok"},
      {"letter case", "at /Volumes/Disk/x", "at <path>"},
      {"other first directory", "/usr/lib/x", "/usr/lib/x"},
      {"no prefix character", "x/home/y", "x/home/y"},
      {"nothing after directory", "/home/", "/home/"},
      // Internal documents.
      {"docs", "see docs/notes.md", "see <internal-doc>"},
      {"ruler backslash", ".ruler\\a", "<internal-doc>"},
      {"agents after colon", "file:.agents/x", "file:<internal-doc>"},
      {"docs inside a word", "mydocs/x", "mydocs/x"},
      // Sensitive keys of the fixed table.
      {"rest of text", "prompt=hello, world; more", "prompt=<redacted>"},
      {"delimited keeps what follows", "token=abc, next=1", "token=<redacted>, next=1"},
      {"json member with escaped quote", "{\"password\": \"se\\\"cret\"}",
       "{\"password\": \"<redacted>\"}"},
      {"compound row", "refresh_token=abc", "refresh_token=<redacted>"},
      {"dash rows", "refresh-token=a access-token=b api-key=c",
       "refresh-token=<redacted> access-token=<redacted> api-key=<redacted>"},
      {"access token and api key", "access_token=a api_key=b",
       "access_token=<redacted> api_key=<redacted>"},
      {"upper case key", "TOKEN=abc", "TOKEN=<redacted>"},
      {"mixed case key", "PassWord: x", "PassWord: <redacted>"},
      {"passwd and secret", "passwd=a;secret=b}", "passwd=<redacted>;secret=<redacted>}"},
      {"no separator", "token abc", "token abc"},
      {"longer word", "tokens=5 token_count=3", "tokens=5 token_count=3"},
      {"key at end", "secret=", "secret=<redacted>"},
      {"single quotes and spaces", "api-key : 'k v'", "api-key : '<redacted>'"},
      {"unterminated quote", "token=\"abc", "token=\"<redacted>\""},
      {"unicode whitespace ends value", "token=abc\u3000rest", "token=<redacted>\u3000rest"},
      {"text keys", "text=hello world", "text=<redacted>"},
      {"selected text", "stage=done selected_text=abc def", "stage=done selected_text=<redacted>"},
      {"selected-text", "selected-text: a", "selected-text: <redacted>"},
      {"bodies", "status=500 response_body={\"a\":1}", "status=500 response_body=<redacted>"},
      {"request body", "request-body=x y", "request-body=<redacted>"},
      {"clipboard", "clipboard = a b", "clipboard = <redacted>"},
      {"body", "body=abc", "body=<redacted>"},
      // Beyond the fixed table: authorization schemes, Bearer, cookies, compound secret keys.
      {"authorization bearer", "Authorization: Bearer abc.def", "Authorization: Bearer <redacted>"},
      {"authorization basic", "authorization=Basic dXNlcjpw, next",
       "authorization=Basic <redacted>, next"},
      {"authorization without scheme", "authorization=missing outcome=x",
       "authorization=<redacted> outcome=x"},
      {"proxy authorization", "Proxy-Authorization: Bearer t",
       "Proxy-Authorization: Bearer <redacted>"},
      {"bare bearer token", "header=Bearer abc rest", "header=Bearer <redacted> rest"},
      {"bearer word alone", "auth scheme bearer", "auth scheme bearer"},
      {"cookie header", "Cookie: a=1; b=2", "Cookie: <redacted>"},
      {"set-cookie", "set-cookie=sid=1; Path=/", "set-cookie=<redacted>"},
      {"compound secret keys", "client_secret=s3 id_token=t x-api-key=k",
       "client_secret=<redacted> id_token=<redacted> x-api-key=<redacted>"},
      {"camel case secrets", "{\"accessToken\":\"a\",\"clientSecret\":\"b\",\"apiKey\":\"c\"}",
       "{\"accessToken\":\"<redacted>\",\"clientSecret\":\"<redacted>\",\"apiKey\":\"<redacted>"
       "\"}"},
      {"session and auth tokens", "session_token=a auth-token=b x-auth-token: c",
       "session_token=<redacted> auth-token=<redacted> x-auth-token: <redacted>"},
      {"value words are not keys", "reason=invalid-token stage=token-refresh",
       "reason=invalid-token stage=token-refresh"},
      // Steps together.
      {"url then path then key",
       "GET https://api.example.com/v1?api_key=SECRET failed path=C:\\Users\\x token=t",
       "GET https://api.example.com/v1 failed path=<path> token=<redacted>"},
  };
  for (const RedactionCase& c : cases) {
    EXPECT_EQ(redact_diagnostic_text(c.input), c.expected) << c.name;
  }
}

TEST(Redaction, CutBoundaries) {
  const std::string exact(16384, 'a');
  EXPECT_EQ(redact_diagnostic_text(exact), exact);
  EXPECT_EQ(truncate_log_message(exact), exact);

  const std::string one_more(16385, 'a');
  EXPECT_EQ(redact_diagnostic_text(one_more), std::string(16373, 'a') + "<truncated>");
  EXPECT_EQ(truncate_log_message(one_more), std::string(16373, 'a') + "<truncated>");

  // A three-byte character over byte 16373 is not split: the cut moves before it.
  std::string straddling = std::string(16371, 'a') + "\u20ac" + std::string(100, 'b');
  const std::string cut = redact_diagnostic_text(straddling);
  EXPECT_EQ(cut, std::string(16371, 'a') + "<truncated>");
  EXPECT_LT(cut.size(), 16384u);

  // A character that ends right at the cut stays whole.
  std::string ending = std::string(16370, 'a') + "\u20ac" + std::string(100, 'b');
  EXPECT_EQ(redact_diagnostic_text(ending), std::string(16370, 'a') + "\u20ac<truncated>");
}

TEST(Redaction, NeverLongerThanTheLimit) {
  // Every value grows from one byte to ten, and the result is cut again.
  std::string grows;
  while (grows.size() < 16000) grows += "token=a,";
  const std::string out = redact_diagnostic_text(grows);
  EXPECT_LE(out.size(), 16384u);
  EXPECT_TRUE(out.ends_with("<truncated>"));
  EXPECT_TRUE(out.starts_with("token=<redacted>,token=<redacted>,"));

  // Huge input is bounded before any step runs.
  const std::string huge(10'000'000, 'x');
  EXPECT_EQ(redact_diagnostic_text(huge).size(), 16384u);
}

TEST(Redaction, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(redact_diagnostic_text("a\xff"
                                   "b"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(UrlRedaction, WhatwgSerialisation) {
  const RedactionCase cases[] = {
      {"lower-cases scheme and host", "HTTPS://WWW.Example.ORG/Path",
       "https://www.example.org/Path"},
      {"drops default http port", "http://a.example:80/", "http://a.example/"},
      {"keeps other port", "https://a.example:80/", "https://a.example:80/"},
      {"leading zero port", "http://a.example:0080/x", "http://a.example/x"},
      {"empty port", "http://a.example:/x", "http://a.example/x"},
      {"backslashes are slashes", "http:\\\\a.example\\b\\c", "http://a.example/b/c"},
      {"extra slashes", "http:////a.example/x", "http://a.example/x"},
      {"percent-decoded host", "http://%41.example/", "http://a.example/"},
      {"non-ascii path", "http://a.example/\xc3\xa9", "http://a.example/%C3%A9"},
      {"dot segments at end", "http://a.example/a/b/..", "http://a.example/a/"},
      {"encoded dot segments", "http://a.example/a/%2e%2E/b/%2e", "http://a.example/b/"},
      {"ipv4 decimal", "http://2130706433/", "http://127.0.0.1/"},
      {"ipv4 octal", "http://0177.0.0.01/", "http://127.0.0.1/"},
      {"ipv4 too large", "http://256.0.0.1/", "<url>"},
      {"ipv4 trailing dot", "http://1.2.3.4./", "http://1.2.3.4/"},
      {"ipv6 compression", "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"ipv6 embedded ipv4", "http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"ipv6 bad", "http://[1:2]/", "<url>"},
      {"ipv6 unclosed", "http://[::1/", "<url>"},
      {"forbidden host character", "http://a^b/", "<url>"},
      {"non-ascii host", "http://\xc3\xa9.example/", "<url>"},
      {"user info only", "http://u:p@a.example", "http://a.example/"},
      {"at sign in password", "http://u:p@x@a.example/", "http://a.example/"},
      {"file with drive letter host", "file://C:/x", "<path>"},
      {"file with port is no url", "file://host:80/x", "<url>"},
      {"space and caret in path", "http://a.example/a b^c", "http://a.example/a%20b%5Ec"},
      {"relative file url", "file:x", "<path>"},
      {"non-special scheme", "ws://a.example/", "<url>"},
  };
  for (const RedactionCase& c : cases) {
    EXPECT_EQ(redact_url(c.input), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velquist_lib::log_redaction
