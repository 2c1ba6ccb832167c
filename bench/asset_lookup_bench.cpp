// Page-scheme hot path: every request decompresses its record afresh.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <cstdint>
#include <random>
#include <string>

#include "src/application_context/app_configuration.h"
#include "src/embedded_assets/embedded_asset_table.h"
#include "src/embedded_assets/page_scheme.h"

namespace velquist_lib::embedded_assets {
extern const EmbeddedAssetTableData renderer_embedded_assets;
}

namespace {

using velquist_lib::embedded_assets::EmbeddedAssetTable;
using velquist_lib::embedded_assets::renderer_embedded_assets;

// The record with the most plain bytes in the embedded table.
std::string largest_record_path(const EmbeddedAssetTable& table) {
  std::string path;
  std::size_t largest = 0;
  for (std::size_t i = 0; i < table.record_count(); ++i) {
    const auto& record = table.record_at(i);
    const auto plain = table.lookup_asset(record.path);
    if (plain && plain->size() >= largest) {
      largest = plain->size();
      path = std::string(record.path);
    }
  }
  return path;
}

void BM_LookupLargestEmbeddedRecord(benchmark::State& state) {
  const EmbeddedAssetTable table(renderer_embedded_assets);
  const std::string path = largest_record_path(table);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto plain = table.lookup_asset(path);
    bytes = plain->size();
    benchmark::DoNotOptimize(plain);
  }
  state.SetLabel(path + " " + std::to_string(table.find_record(path)->compressed_size) + " B -> " +
                 std::to_string(bytes) + " B");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LookupLargestEmbeddedRecord);

void BM_ServeShellPage(benchmark::State& state) {
  const velquist_lib::embedded_assets::PageScheme scheme(
      EmbeddedAssetTable(renderer_embedded_assets),
      velquist_lib::application_context::build_app_configuration({})
          .app.security.content_security_policy);
  const platform::PageRequest request{"GET", "http://velquist.localhost/translation?x=1", {}, {}};
  for (auto _ : state) benchmark::DoNotOptimize(scheme.respond(request));
}
BENCHMARK(BM_ServeShellPage);

// A script the size of the renderer's core chunk (about 2 MB of minified
// code), compressed as the generator does, to see the cost the real table pays.
std::string synthetic_script(std::size_t size) {
  std::mt19937 random(7);
  const char* words[] = {"function", "return", "const",  "let",   "if",    "else",
                         "=>",       "null",   "this",   "await", "async", "new",
                         "Promise",  "Object", "length", "value", "props", "state"};
  std::string text;
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    text += random() % 3 == 0 ? "(" : " ";
    text += "v" + std::to_string(random() % 5000);
    text += random() % 4 == 0 ? ");" : ",";
  }
  text.resize(size);
  return text;
}

void BM_DecompressTwoMegabyteScript(benchmark::State& state) {
  const std::string plain = synthetic_script(2'035'001);
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string compressed(size, '\0');
  BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(compressed.data()));
  compressed.resize(size);
  for (auto _ : state) {
    auto out = velquist_lib::embedded_assets::decompress_brotli_stream(
        reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(), plain.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::to_string(compressed.size()) + " B compressed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_DecompressTwoMegabyteScript);

}  // namespace

namespace {

// Every record of the embedded table served once, as a cold start of the
// program's windows asks for them: the lookups and decompressions alone.
void BM_ServeEveryEmbeddedRecord(benchmark::State& state) {
  const EmbeddedAssetTable table(renderer_embedded_assets);
  const velquist_lib::embedded_assets::PageScheme scheme(
      table, velquist_lib::application_context::build_app_configuration({})
                 .app.security.content_security_policy);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t i = 0; i < table.record_count(); ++i) {
      const platform::PageRequest request{
          "GET", "http://velquist.localhost" + std::string(table.record_at(i).path), {}, {}};
      bytes += scheme.respond(request).body.size();
    }
  }
  state.SetLabel(std::to_string(table.record_count()) + " records, " + std::to_string(bytes) +
                 " B");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServeEveryEmbeddedRecord)->Unit(benchmark::kMillisecond);

}  // namespace
