#pragma once

#include <cstdint>

#include "src/core/json.h"

namespace shell {

// Physical pixels on the desktop.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

void to_json(core::Json& json, const Position& position);
void from_json(const core::Json& json, Position& position);
void to_json(core::Json& json, const Size& size);
void from_json(const core::Json& json, Size& size);

}  // namespace shell
