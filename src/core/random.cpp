#include "src/core/random.h"

namespace core {

// fill_random_bytes lives in the platform's crypto backend.

std::uint64_t random_u64() {
  std::uint8_t bytes[8];
  fill_random_bytes(bytes);
  std::uint64_t value = 0;
  for (std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

}  // namespace core
