// The typed decoder: a value of any shape decodes into the product's records
// and containers or fails with an error, never anything worse.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/windows_run_mode/transition_child_context.h"

namespace {

struct Sample {
  std::string name;
  std::optional<std::uint32_t> count;
  std::vector<double> values;
  std::map<std::string, std::optional<std::int64_t>> table;
  std::array<bool, 2> flags{};
};

core::Result<Sample, core::JsonError> decode_json(const core::Json& json, core::JsonTag<Sample>) {
  Sample sample;
  TRY(core::decode_json_record(json, {.name = "Sample", .denies_unknown_fields = true},
                               {{"name", sample.name},
                                {"count", sample.count},
                                {"values", sample.values},
                                {"table", sample.table},
                                {"flags", sample.flags}}));
  return sample;
}

template <class T>
void decode_both(const core::Json* parsed, std::string_view text) {
  if (parsed != nullptr) (void)core::decode_json<T>(*parsed);
  (void)core::decode_json_text<T>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = core::parse_json(text);
  const core::Json* value = parsed ? &*parsed : nullptr;
  decode_both<Sample>(value, text);
  decode_both<std::vector<Sample>>(value, text);
  decode_both<velquist_lib::windows_run_mode::TransitionChildContext>(value, text);
  decode_both<std::map<std::string, std::vector<std::uint8_t>>>(value, text);
  decode_both<std::optional<std::array<std::int16_t, 3>>>(value, text);
  decode_both<std::vector<float>>(value, text);
  decode_both<std::string>(value, text);
  return 0;
}
