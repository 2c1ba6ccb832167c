#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "src/core/json.h"

namespace {

using core::Json;

// A settings store of about 1 MiB: many dotted keys at the top level, values
// that are flags, counts, fractions, texts (some non-ASCII or escaped) and
// nested records with lists, as the renderer's settings file holds them.
const std::string& settings_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(7);
    Json document = Json::object();
    for (int i = 0;; ++i) {
      const std::string prefix = "translation.provider" + std::to_string(i);
      document[prefix + ".enabled"] = (rng() & 1) != 0;
      document[prefix + ".timeoutMs"] = static_cast<std::uint64_t>(rng() % 60000);
      document[prefix + ".temperature"] = static_cast<double>(rng() % 1000) / 997.0;
      document[prefix + ".label"] =
          "Provider " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 \"quoted\"\n";
      Json record = Json::object();
      record["endpoint"] = "https://api.example.test/v1/translate/" + std::to_string(rng());
      record["languages"] = Json::array({"en", "de", "ja", "zh-Hans"});
      record["window"] = Json{
          {"x", -120.5}, {"y", 48.0}, {"width", 1024.0}, {"height", 768.25}, {"maximized", false}};
      record["revision"] = -static_cast<std::int64_t>(rng() % 100000);
      record["note"] = nullptr;
      document[prefix + ".config"] = std::move(record);
      if (i % 100 == 99 && core::write_json_pretty(document).size() >= 1024 * 1024) break;
    }
    return core::write_json_pretty(core::json_sorted(document));
  }();
  return text;
}

void parse_settings(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    auto parsed = core::parse_json(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["document_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_settings)->Unit(benchmark::kMillisecond);

void write_settings_compact(benchmark::State& state) {
  const Json document = core::parse_json(settings_text()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = core::write_json(document);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(write_settings_compact)->Unit(benchmark::kMillisecond);

void write_settings_pretty(benchmark::State& state) {
  const Json document = core::parse_json(settings_text()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = core::write_json_pretty(document);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(write_settings_pretty)->Unit(benchmark::kMillisecond);

// The library's own reader and writer on the same text, for scale.
void library_parse_settings(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    Json parsed = Json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(library_parse_settings)->Unit(benchmark::kMillisecond);

void library_write_settings_pretty(benchmark::State& state) {
  const Json document = core::parse_json(settings_text()).value();
  for (auto _ : state) {
    std::string text = document.dump(2);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(library_write_settings_pretty)->Unit(benchmark::kMillisecond);

}  // namespace
