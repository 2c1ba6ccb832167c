#include "src/shell/geometry.h"

namespace shell {

void to_json(core::Json& json, const Position& position) {
  json = core::Json{{"x", position.x}, {"y", position.y}};
}

void from_json(const core::Json& json, Position& position) {
  json.at("x").get_to(position.x);
  json.at("y").get_to(position.y);
}

void to_json(core::Json& json, const Size& size) {
  json = core::Json{{"width", size.width}, {"height", size.height}};
}

void from_json(const core::Json& json, Size& size) {
  json.at("width").get_to(size.width);
  json.at("height").get_to(size.height);
}

}  // namespace shell
