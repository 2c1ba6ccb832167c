#pragma once

#include <cstdint>

#include "src/core/json.h"
#include "src/core/json_decode.h"

// A rectangle in physical pixels of the virtual screen (origin at the primary
// monitor's top-left corner), the one rectangle every region record uses.
namespace velquist_lib::region_translation {

struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// {x, y, width, height} in that order.
core::Json to_json(const PhysicalRect& rect);
// All four keys required, unknown keys ignored; a number out of its field's
// range is refused.
core::Result<PhysicalRect, core::JsonError> decode_json(const core::Json& json,
                                                        core::JsonTag<PhysicalRect>);

}  // namespace velquist_lib::region_translation
