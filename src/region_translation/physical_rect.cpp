#include "src/region_translation/physical_rect.h"

namespace velquist_lib::region_translation {

core::Json to_json(const PhysicalRect& rect) {
  return core::Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

core::Result<PhysicalRect, core::JsonError> decode_json(const core::Json& json,
                                                        core::JsonTag<PhysicalRect>) {
  PhysicalRect rect;
  TRY(core::decode_json_record(
      json, {.name = "PhysicalRect"},
      {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}}));
  return rect;
}

}  // namespace velquist_lib::region_translation
