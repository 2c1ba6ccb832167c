#include "src/shell_permissions/url_scopes.h"

#include <gtest/gtest.h>

#include <atomic>

#include "src/shell_permissions/capability.h"
#include "src/shell_permissions/glob_pattern.h"
#include "src/shell_permissions/url_pattern.h"

namespace {

using namespace velquist_lib::shell_permissions;

constexpr std::string_view app_index_page = "http://velquist.localhost/index.html";

std::shared_ptr<ShellCommandAuthority> fresh_authority() {
  auto resolved =
      ShellCommandAuthority::resolve(build_shell_permission_manifests(), system_capabilities());
  EXPECT_TRUE(resolved) << resolved.error();
  return *resolved;
}

std::vector<shell::Grant> grants_for(const ShellCommandAuthority& authority,
                                     std::string_view command, std::string_view label) {
  std::vector<shell::Grant> grants;
  for (const auto* grant :
       authority.admit_shell_command(command, label, label, app_index_page).grants) {
    grants.push_back(shell::Grant{grant->scope_id});
  }
  return grants;
}

TEST(OpenerScope, UrlsMatchTheServiceScopeOrThePrivacyScopeWhole) {
  const auto authority = fresh_authority();
  struct Case {
    std::string_view label;
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"translation", "mailto:someone@example.com", true},
      {"translation", "tel:+4930123456", true},
      {"translation", "https://example.com/a?b#c", true},
      {"translation", "http://example.com", true},
      {"main", "ms-settings:privacy", true},
      {"capsule", "ms-settings:privacy", true},
      {"main", "ms-settings:privacy-webcam", false},
      {"main", "ms-settings:", false},
      {"main", "MAILTO:someone@example.com", false},
      {"main", "file:///C:/Windows/System32/calc.exe", false},
      {"main", "javascript:alert(1)", false},
      {"main", "ftp://example.com/", false},
      {"main", "", false},
  };
  for (const auto& c : cases) {
    const auto status = check_opener_url(
        *authority, grants_for(*authority, "plugin:opener|open_url", c.label), c.url);
    EXPECT_EQ(status.has_value(), c.allowed) << c.label << " " << c.url;
    if (!c.allowed && !status) {
      EXPECT_EQ(status.error(), "Not allowed to open url " + std::string(c.url));
    }
  }
  const auto with =
      check_opener_url(*authority, grants_for(*authority, "plugin:opener|open_url", "main"),
                       "file:///etc/passwd", "notepad");
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error(), "Not allowed to open url file:///etc/passwd with notepad");
}

TEST(HttpScope, OnlyHttpAndHttpsOnAnyHostAndPort) {
  const auto authority = fresh_authority();
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/translate?q=x", true},
      {"https://api.example.com:8443/v1", true},
      {"http://127.0.0.1:11434/api/tags", true},
      {"HTTP://Example.COM/", true},
      {"https://user:secret@example.com/", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"data:text/plain,hello", false},
      {"ws://example.com/socket", false},
      {"https://", false},
      {"not a url", false},
      {"https://exa mple.com/", false},
      {"https://example.com:99999/", false},
  };
  for (const char* command :
       {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_cancel_body"}) {
    const auto grants = grants_for(*authority, command, "translation");
    ASSERT_EQ(grants.size(), 1u) << command;
    for (const auto& c : cases) {
      const auto status = check_http_url(*authority, grants, c.url);
      EXPECT_EQ(status.has_value(), c.allowed) << command << " " << c.url;
      if (!c.allowed && !status) {
        EXPECT_EQ(status.error(), "url not allowed on the configured scope: " + std::string(c.url));
      }
    }
  }
  // Without the grant's scope nothing is fetched.
  EXPECT_FALSE(check_http_url(*authority, {shell::Grant{}}, "https://example.com/"));
}

TEST(ScopeCache, TheTypedFormIsMadeOnceAndReused) {
  const auto authority = fresh_authority();
  std::atomic<int> made{0};
  const TypedScopeMaker make = [&](const ShellCommandScope& scope) -> core::Result<TypedScope> {
    ++made;
    return TypedScope(std::make_shared<std::size_t>(scope.allow.size()));
  };
  const auto first = authority->typed_command_scope(2, make);
  const auto second = authority->typed_command_scope(2, make);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(*std::static_pointer_cast<const std::size_t>(*first), 4u);
  EXPECT_FALSE(*authority->typed_command_scope(99, make));
  EXPECT_EQ(made.load(), 1);

  // A failed make is not kept: the next call tries again.
  const auto failing = authority->typed_command_scope(
      3, [](const ShellCommandScope&) -> core::Result<TypedScope> { return core::fail("no"); });
  EXPECT_FALSE(failing);
  EXPECT_TRUE(authority->typed_command_scope(3, make));

  // The URL checks fill the same cache: a later check reuses their form.
  const auto other = fresh_authority();
  const auto fetch = grants_for(*other, "plugin:http|fetch", "main");
  ASSERT_TRUE(check_http_url(*other, fetch, "https://example.com/"));
  const auto cached = other->typed_command_scope(*fetch[0].scope_id, make);
  ASSERT_TRUE(cached);
  EXPECT_EQ(made.load(), 2);
  ASSERT_TRUE(check_http_url(*other, fetch, "https://example.org/"));
  EXPECT_EQ(other->typed_command_scope(*fetch[0].scope_id, make)->get(), cached->get());
  EXPECT_EQ(made.load(), 2);
}

TEST(GlobPattern, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"*", "", true},
      {"*", "a/b:c", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},
      {"[]]", "]", true},
      {"mailto:*", "mailto:", true},
      {"*.*", "file.txt", true},
      {"**", "anything", true},
      {"x-apple.systempreferences:com.apple.preference.security",
       "x-apple.systempreferences:com.apple.preference.security", true},
  };
  for (const auto& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  for (std::string_view bad : {"[abc", "[z-a]", "a["}) {
    auto pattern = GlobPattern::compile(bad);
    ASSERT_FALSE(pattern) << bad;
    EXPECT_TRUE(pattern.error().starts_with("invalid glob pattern `" + std::string(bad) + "`: "))
        << pattern.error();
  }
}

TEST(UrlPattern, ComponentsMatchAndAHostWithoutPortAdmitsOnlyTheDefaultPort) {
  struct Case {
    std::string_view pattern;
    std::string_view url;
    bool matches;
  };
  const Case cases[] = {
      {"https://*", "https://example.com/", true},
      {"https://*", "https://example.com:443/path", true},
      {"https://*", "https://example.com:8443/", false},
      {"https://*:*", "https://example.com:8443/", true},
      {"https://*:*", "https://example.com/", true},
      {"http://*", "http://example.com:80/", true},
      {"http://*", "https://example.com/", false},
      {"https://*.example.com", "https://api.example.com/x", true},
      {"https://*.example.com", "https://example.org/x", false},
      {"https://example.com/api/*", "https://example.com/api/v1", true},
      {"https://example.com/api/*", "https://example.com/web", false},
      {"https://example.com:443", "https://example.com/", true},
      {"https://example.com/a b/*", "https://example.com/a b/c", true},
      {"https://example.com/a b/*", "https://example.com/a%20b/c", true},
      {"https://example.com/*", "https://example.com/../../etc", true},
      {"https://example.com/api/*", "https://example.com/api/../admin", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    auto url = parse_url_components(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " ~ " << c.url;
  }
  for (std::string_view bad : {"https://(a|b).com", "https://:name", "nothing"}) {
    EXPECT_FALSE(UrlPattern::compile(bad)) << bad;
  }
}

TEST(UrlComponents, ParseAsTheUrlStandardSerialises) {
  const auto url = parse_url_components("HTTPS://User:Pw@API.Example.com:443?q=1#frag");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->protocol, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pw");
  EXPECT_EQ(url->hostname, "api.example.com");
  EXPECT_EQ(url->port, "");
  EXPECT_EQ(url->pathname, "/");
  EXPECT_EQ(url->search, "q=1");
  EXPECT_EQ(url->hash, "frag");
  const auto mail = parse_url_components("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->protocol, "mailto");
  EXPECT_EQ(mail->pathname, "someone@example.com");
  const auto ipv6 = parse_url_components("http://[::1]:8080/x");
  ASSERT_TRUE(ipv6) << ipv6.error();
  EXPECT_EQ(ipv6->hostname, "[::1]");
  EXPECT_EQ(ipv6->port, "8080");
}

TEST(UrlComponents, WrittenBackTheyReadTheSame) {
  struct Case {
    const char* input;
    const char* text;
  };
  const Case cases[] = {
      {"http://127.0.0.1/a b", "http://127.0.0.1/a%20b"},
      {"file:x", "file:///x"},
      {"file:\x01x", "file:///%01x"},
      {"https://h/?", "https://h/?"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url_components(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url_text(*url), c.text);
    const auto again = parse_url_components(url_text(*url));
    ASSERT_TRUE(again) << c.input;
    EXPECT_EQ(url_text(*again), c.text);
  }
  EXPECT_EQ(parse_url_components("http://h:99999/").error(), "invalid URL: invalid port number");
}

}  // namespace
