#include "src/extension_processes/process_identifiers.h"

#include <functional>

namespace velquist_lib::extension_processes {

bool is_bounded_identifier(std::string_view text) {
  if (text.empty() || text.size() > max_identifier_bytes) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && at + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[at + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

ProcessStatus check_identifier(std::string_view field, std::string_view value) {
  if (is_bounded_identifier(value)) return {};
  return process_failure(ExtensionProcessErrorKind::invalid_options,
                         std::string(field) + " must be a non-empty bounded identifier");
}

namespace {
std::size_t mix(std::size_t seed, std::string_view text) {
  return seed ^
         (std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
}  // namespace

std::size_t InstanceKeyHash::operator()(const InstanceKey& key) const {
  std::size_t seed = mix(0, key.renderer_session_id);
  seed = mix(seed, key.extension_instance_id);
  return mix(seed, key.extension_runtime_id);
}

std::size_t InvocationKeyHash::operator()(const InvocationKey& key) const {
  return mix(InstanceKeyHash{}(key.instance), key.invocation_id);
}

}  // namespace velquist_lib::extension_processes
