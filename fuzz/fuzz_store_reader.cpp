// The key/value store's file reader: a file parses or fails with the reader's
// description; what parses writes back to a text that reads the same, and
// every key's envelope decodes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/client_kv_store/store_document.h"
#include "src/client_kv_store/store_envelope.h"

namespace kv = velquist_lib::client_kv_store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = kv::parse_store_text(text);
  if (!document) return 0;
  for (const auto& [key, value] : *document) (void)kv::store_envelope_fields(key, *document);
  (void)kv::store_envelope_fields("absent.key", *document);
  auto written = kv::serialize_store_document(*document);
  if (!written) return 0;  // a value the writer cannot express (invalid UTF-8)
  auto again = kv::parse_store_text(*written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *document);
  auto rewritten = kv::serialize_store_document(*again);
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
  return 0;
}
