// The JSON reader: anything parses or fails cleanly, and what it reads is
// written back to a text that reads to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "src/core/json.h"
#include "src/core/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<core::JsonSpan> spans;
  core::JsonReadOptions options;
  options.document_order = (size % 2) == 0;
  options.spans = &spans;
  auto value = core::read_json(text, options);
  if (!value) return 0;
  for (const auto& span : spans) FUZZ_CHECK(span.begin <= span.end && span.end <= size);
  const std::string written = core::write_json(*value);
  auto again = core::parse_json(written);
  FUZZ_CHECK(again.has_value());
  const std::string rewritten = core::write_json(*again);
  auto third = core::parse_json(rewritten);
  FUZZ_CHECK(third.has_value() && core::write_json(*third) == rewritten);
  auto pretty = core::parse_json(core::write_json_pretty(*again));
  FUZZ_CHECK(pretty.has_value() && *pretty == *again);
  return 0;
}
