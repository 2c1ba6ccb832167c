#include "src/embedded_assets/embedded_asset_table.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/embedded_assets/renderer_dist_fixture.h"

namespace velquist_lib::embedded_assets {
extern const EmbeddedAssetTableData fixture_embedded_assets;
}

namespace {

using velquist_lib::embedded_assets::EmbeddedAssetTable;
using velquist_lib::embedded_assets::fixture_embedded_assets;
using velquist_lib::embedded_assets::test::fixture_bytes;
using velquist_lib::embedded_assets::test::fixture_root;

std::string csp_source_of(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[64];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" +
         std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

TEST(EmbeddedAssetTable, EveryFixtureFileRoundTripsThroughTheIndex) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture_root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string relative =
        std::filesystem::relative(entry.path(), fixture_root).generic_string();
    const auto bytes = table.lookup_asset("/" + relative);
    ASSERT_TRUE(bytes.has_value()) << relative;
    EXPECT_EQ(*bytes, fixture_bytes(relative)) << relative;
  }
  EXPECT_EQ(table.record_count(), files);
}

TEST(EmbeddedAssetTable, KeysAreNormalisedBeforeLookup) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  struct Case {
    const char* key;
    bool found;
  };
  const Case cases[] = {
      {"/index.html", true},
      {"index.html", true},
      {"\\assets\\index-Ab3dE9xQ.js", true},
      {"assets/index-Ab3dE9xQ.js/", true},
      {"/assets", false},
      {"/INDEX.HTML", false},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(table.lookup_asset(c.key).has_value(), c.found) << c.key;
}

TEST(EmbeddedAssetTable, EmptyScriptIsOneByteStreamDecompressingToNothing) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  const auto* record = table.find_record("/assets/empty-Xy9_ab12.js");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->compressed_size, 1u);
  const auto bytes = table.lookup_asset("/assets/empty-Xy9_ab12.js");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
}

TEST(EmbeddedAssetTable, ScriptHashesCoverEveryScriptAndInlinePageScripts) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  std::set<std::string> expected_global;
  for (const char* script :
       {"assets/index-Ab3dE9xQ.js", "assets/light-Q2w-eR4t.js", "assets/empty-Xy9_ab12.js",
        "startup-failure-bootstrap.generated.js"}) {
    expected_global.insert(csp_source_of(fixture_bytes(script)));
  }
  const auto light = table.asset_csp_hashes("/main-light.html");
  std::set<std::string> light_sources;
  for (const auto& hash : light) {
    EXPECT_EQ(hash.source.size(), 53u);
    light_sources.insert(std::string(hash.source));
  }
  EXPECT_EQ(light_sources, expected_global);

  const std::string index_html = fixture_bytes("index.html");
  const std::string open_tag = "<script>";
  const auto start = index_html.find(open_tag) + open_tag.size();
  const auto end = index_html.find("</script>", start);
  const std::string inline_text = index_html.substr(start, end - start);
  const auto index = table.asset_csp_hashes("/index.html");
  ASSERT_EQ(index.size(), light.size() + 1);
  EXPECT_EQ(std::string(index.back().source), csp_source_of(inline_text));

  EXPECT_EQ(table.asset_csp_hashes("/assets/index-Ab3dE9xQ.js").size(), light.size());
}

TEST(EmbeddedAssetTable, StartupFailureSurfaceIsAlsoKeptUncompressedByteForByte) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  const auto record = table.lookup_asset("/startup-failure-bootstrap.generated.js");
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->empty());
  EXPECT_EQ(table.startup_failure_bootstrap(), *record);
  EXPECT_EQ(table.startup_failure_bootstrap(),
            fixture_bytes("startup-failure-bootstrap.generated.js"));
}

TEST(EmbeddedAssetTable, BrokenStreamGivesNothing) {
  const unsigned char truncated[] = {0x1b, 0x03, 0x00};
  EXPECT_FALSE(
      velquist_lib::embedded_assets::decompress_brotli_stream(truncated, sizeof truncated, 4));
}

TEST(EmbeddedAssetTable, EveryRecordKnowsItsPlainLengthAndAnyOtherLengthGivesNothing) {
  const EmbeddedAssetTable table(fixture_embedded_assets);
  for (std::size_t i = 0; i < table.record_count(); ++i) {
    const auto& record = table.record_at(i);
    const std::string plain = fixture_bytes(std::string(record.path.substr(1)));
    EXPECT_EQ(record.plain_size, plain.size()) << record.path;
    const auto exact = velquist_lib::embedded_assets::decompress_brotli_stream(
        record.compressed, record.compressed_size, record.plain_size);
    ASSERT_TRUE(exact) << record.path;
    EXPECT_EQ(*exact, plain) << record.path;
    // One byte short: the stream does not fit. One byte over: it ends early.
    if (record.plain_size > 0) {
      EXPECT_FALSE(velquist_lib::embedded_assets::decompress_brotli_stream(
          record.compressed, record.compressed_size, record.plain_size - 1))
          << record.path;
    }
    EXPECT_FALSE(velquist_lib::embedded_assets::decompress_brotli_stream(
        record.compressed, record.compressed_size, record.plain_size + 1))
        << record.path;
  }
}

}  // namespace
