#include "src/embedded_assets/page_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "src/application_context/app_configuration.h"
#include "src/core/base64.h"
#include "src/core/sha256.h"
#include "src/embedded_assets/asset_content_type.h"
#include "tests/embedded_assets/renderer_dist_fixture.h"
#include "tests/embedded_assets/runtime_asset_table.h"

namespace velquist_lib::embedded_assets {
extern const EmbeddedAssetTableData fixture_embedded_assets;
}

namespace {

using velquist_lib::embedded_assets::EmbeddedAssetTable;
using velquist_lib::embedded_assets::fixture_embedded_assets;
using velquist_lib::embedded_assets::PageScheme;
using velquist_lib::embedded_assets::test::fixture_bytes;
using velquist_lib::embedded_assets::test::fixture_root;
using velquist_lib::embedded_assets::test::RuntimeAssetTable;

constexpr std::string_view origin = "http://velquist.localhost";

std::string configured_policy() {
  return *velquist_lib::application_context::build_app_configuration({})
              .app.security.content_security_policy;
}

std::optional<std::string> header(const platform::PageResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The sources of one directive of a policy text.
std::optional<std::string> directive(const std::string& policy, std::string_view name) {
  std::size_t start = 0;
  while (start < policy.size()) {
    auto end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    const std::string part = policy.substr(start, end - start);
    if (part.starts_with(std::string(name) + " ")) return part.substr(name.size() + 1);
    start = end + 2;
  }
  return std::nullopt;
}

std::string expected_script_src(const EmbeddedAssetTable& table, std::string_view page) {
  std::string sources = "'self' 'wasm-unsafe-eval'";
  for (const auto& hash : table.asset_csp_hashes(page)) sources += " " + std::string(hash.source);
  return sources;
}

platform::PageResponse get(const PageScheme& scheme, std::string_view path) {
  return scheme.respond(
      platform::PageRequest{"GET", std::string(origin) + std::string(path), {}, {}});
}

TEST(PageScheme, ServesFixtureRequestsWithTheirTypesAndPolicy) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  const PageScheme scheme(table, configured_policy());
  struct Case {
    std::string_view request;  // after the origin
    std::string served_file;   // fixture path
    std::string_view content_type;
    std::optional<std::string_view> policy_page;  // the page whose hashes the policy names
  };
  const Case cases[] = {
      {"/", "index.html", "text/html", "/index.html"},
      {"", "index.html", "text/html", "/index.html"},
      {"/translation?x=1#y", "index.html", "text/html", "/index.html"},
      {"/ocr/", "index.html", "text/html", "/index.html"},
      {"/main-light.html?w=capsule", "main-light.html", "text/html", "/main-light.html"},
      {"/main-light", "main-light.html", "text/html", "/main-light.html"},
      {"/assets/release%20notes.txt", "assets/release notes.txt", "text/plain", std::nullopt},
      {"/assets/index-Ab3dE9xQ.js/", "assets/index-Ab3dE9xQ.js", "text/javascript", std::nullopt},
      {"/assets/empty-Xy9_ab12.js", "assets/empty-Xy9_ab12.js", "text/javascript", std::nullopt},
      {"/assets/emscripten-module-Zx81Lm0q.wasm", "assets/emscripten-module-Zx81Lm0q.wasm",
       "application/wasm", std::nullopt},
      {"/assets/index-Zk81mPq2.css", "assets/index-Zk81mPq2.css", "text/css", std::nullopt},
      {"/assets/mark-Ln4_Tt7u.svg", "assets/mark-Ln4_Tt7u.svg", "image/svg+xml", std::nullopt},
      {"/favicon.ico", "favicon.ico", "image/vnd.microsoft.icon", std::nullopt},
      {"/app-icon.png?v=2", "app-icon.png", "image/png", std::nullopt},
      {"/desktop-renderer-build-contract.json", "desktop-renderer-build-contract.json",
       "application/json", std::nullopt},
      // A folder without its own index falls back to the shell page.
      {"/assets", "index.html", "text/html", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const auto response = get(scheme, c.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, fixture_bytes(c.served_file));
    EXPECT_EQ(header(response, "Content-Type"), std::string(c.content_type));
    const auto policy = header(response, "Content-Security-Policy");
    ASSERT_EQ(policy.has_value(), c.policy_page.has_value());
    if (!policy) continue;
    EXPECT_EQ(directive(*policy, "script-src"), expected_script_src(table, *c.policy_page));
    EXPECT_EQ(directive(*policy, "style-src"), "'self' 'unsafe-inline'");
  }
}

TEST(PageScheme, PolicyNamesEveryScriptAndTheInlineShellScriptOfIndexOnly) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  const PageScheme scheme(table, configured_policy());
  const std::string index_src =
      *directive(*header(get(scheme, "/"), "Content-Security-Policy"), "script-src");
  const std::string light_src =
      *directive(*header(get(scheme, "/main-light.html"), "Content-Security-Policy"), "script-src");

  auto source_of = [](std::string_view bytes) {
    const auto digest = core::sha256(bytes);
    return "'sha256-" + core::base64_encode(std::span<const std::uint8_t>(digest)) + "'";
  };
  for (const char* script :
       {"assets/index-Ab3dE9xQ.js", "assets/light-Q2w-eR4t.js", "assets/empty-Xy9_ab12.js"}) {
    const std::string source = source_of(fixture_bytes(script));
    EXPECT_NE(index_src.find(source), std::string::npos) << script;
    EXPECT_NE(light_src.find(source), std::string::npos) << script;
  }
  const std::string html = fixture_bytes("index.html");
  const auto start = html.find("<script>") + 8;
  const std::string inline_source =
      source_of(html.substr(start, html.find("</script>", start) - start));
  EXPECT_NE(index_src.find(inline_source), std::string::npos);
  EXPECT_EQ(light_src.find(inline_source), std::string::npos);
  // Every other directive goes out as configured.
  const std::string policy = *header(get(scheme, "/"), "Content-Security-Policy");
  const std::string configured = configured_policy();
  EXPECT_EQ(policy.substr(0, policy.find("script-src")),
            configured.substr(0, configured.find("script-src")));
  EXPECT_EQ(policy.substr(policy.find("; worker-src")),
            configured.substr(configured.find("; worker-src")));
}

TEST(PageScheme, MissesAnswer500WithTheDecodedPath) {
  const RuntimeAssetTable assets(
      {{"/assets/app.js", "console.log(1)"}, {"/other.html", "<p>other</p>"}});
  const PageScheme scheme(assets.table(), configured_policy());
  struct Case {
    std::string_view request;
    std::string_view body;
  };
  const Case cases[] = {
      {"/", "asset not found: index.html"},
      {"/translation?x=1", "asset not found: translation"},
      {"/a%20b/", "asset not found: a b"},
      {"/bad%FFbyte",
       "asset not found: bad\xEF\xBF\xBD"
       "byte"},
      {"/100%", "asset not found: 100%"},
  };
  for (const auto& c : cases) {
    const auto response = get(scheme, c.request);
    EXPECT_EQ(response.status, 500) << c.request;
    EXPECT_EQ(response.body, c.body) << c.request;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain") << c.request;
    EXPECT_FALSE(header(response, "Content-Security-Policy")) << c.request;
  }
  EXPECT_EQ(get(scheme, "/other").body, "<p>other</p>");
}

TEST(PageScheme, NoncePlaceholdersBecomeFreshNoncesNamedBeforeTheHashes) {
  const RuntimeAssetTable assets({{"/index.html",
                                   "<script nonce=\"__VELQUIST_SCRIPT_NONCE__\">a()</script>"
                                   "<script nonce=\"__VELQUIST_SCRIPT_NONCE__\">b()</script>"},
                                  {"/assets/app.js", "app()"}});
  std::uint64_t next = 41;
  const PageScheme scheme(assets.table(),
                          "default-src 'self'; script-src 'wasm-unsafe-eval'; style-src 'self'",
                          [&] { return ++next; });
  const auto response = get(scheme, "/");
  EXPECT_EQ(response.body, "<script nonce=\"42\">a()</script><script nonce=\"43\">b()</script>");
  const std::string hash(assets.table().asset_csp_hashes("/index.html").at(0).source);
  EXPECT_EQ(header(response, "Content-Security-Policy"),
            "default-src 'self'; script-src 'wasm-unsafe-eval' 'self' 'nonce-42' 'nonce-43' " +
                hash + "; style-src 'self'");
}

TEST(PageScheme, PolicyWithoutScriptSrcGainsOneAndNoPolicyMeansNoHeader) {
  const RuntimeAssetTable assets(std::map<std::string, std::string>{{"/index.html", "<p>x</p>"}});
  const PageScheme with_policy(assets.table(), "default-src 'none'");
  EXPECT_EQ(header(get(with_policy, "/"), "Content-Security-Policy"),
            "default-src 'none'; script-src 'self'");
  const PageScheme without_policy(assets.table(), std::nullopt);
  EXPECT_FALSE(header(get(without_policy, "/"), "Content-Security-Policy"));
  EXPECT_EQ(header(get(without_policy, "/"), "Content-Type"), "text/html");
}

TEST(PageScheme, RequestPathsAreCutDecodedAndDefaulted) {
  struct Case {
    std::string_view url;
    std::string_view path;
  };
  const Case cases[] = {
      {"http://velquist.localhost", "index.html"},
      {"http://velquist.localhost/", "index.html"},
      {"http://velquist.localhost/?q#f", "index.html"},
      {"http://velquist.localhost/a/b.js#x", "a/b.js"},
      {"http://velquist.localhost/a/b/", "a/b"},
      {"http://velquist.localhost/a%2Fb%20c", "a/b c"},
      {"http://velquist.localhost//x", "/x"},
      {"http://velquist.localhost.evil/x", "index.html"},
      {"https://example.com/assets/a.js", "index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velquist_lib::embedded_assets::page_scheme_path(c.url), c.path) << c.url;
  }
}

TEST(AssetContentType, SignatureFirstThenExtensionThenHtml) {
  using velquist_lib::embedded_assets::asset_content_type;
  const std::string png("\x89PNG\r\n\x1a\n....", 12);
  const std::string wasm("\0asm\1\0\0\0", 8);
  const std::string ico("\0\0\1\0\1\0", 6);
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
  };
  const Case cases[] = {
      {"image.js", png, "image/png"},
      {"engine.bin", wasm, "application/wasm"},
      {"favicon", ico, "image/vnd.microsoft.icon"},
      {"mark.svg", png, "image/svg+xml"},
      {"a.mjs", "x", "text/javascript"},
      {"data.CSV", "a,b", "text/csv"},
      {"blob.bin", "x", "application/octet-stream"},
      {"notes.md", "x", "text/html"},
      {"translation", "x", "text/html"},
      {"dir.v2/route", "x", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_content_type(c.path, c.body), c.type) << c.path;
}

}  // namespace
