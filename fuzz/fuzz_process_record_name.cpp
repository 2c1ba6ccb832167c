// The names of extension-process records, as the start after a killed run
// reads them: a name that is read holds only what the program writes
// (digits, lower-case hex and dashes), and the identity read writes a name
// that reads back to itself. The reader is the file's own, so the file is
// taken whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/extension_processes/process_leftovers.cpp"

namespace platform {

// Names are only read here: nothing is ever ended.
void end_leftover_process_tree(const ProcessIdentity&) {
  std::abort();
}

}  // namespace platform

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace records = velquist_lib::extension_processes;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto identity = records::identity_of(name);
  if (!identity) return 0;
  FUZZ_CHECK(name.find_first_not_of("0123456789abcdef-") == std::string_view::npos);
  const std::string written = records::record_name(*identity);
  const auto again = records::identity_of(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(records::record_name(*again) == written);
  return 0;
}
