#include "src/platform/standin/desktop/control_ops.h"

#include <utility>

namespace platform::standin {

void ControlOpTable::add(std::string op, ControlOpHandler handler) {
  handlers_[std::move(op)] = std::move(handler);
}

const ControlOpHandler* ControlOpTable::find(std::string_view op) const {
  auto it = handlers_.find(op);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> ControlOpTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

ControlOpTable make_control_op_table() {
  ControlOpTable table;
  register_kernel_control_ops(table);
  register_content_control_ops(table);
  register_notification_area_control_ops(table);
  register_popup_menu_control_ops(table);
  register_dialog_box_control_ops(table);
  return table;
}

namespace {
std::string invalid_argument_text(std::string_view name) {
  return "missing or invalid argument \"" + std::string(name) + "\"";
}
}  // namespace

core::Status invalid_argument(std::string_view name) {
  return core::fail(invalid_argument_text(name));
}

core::Json rect_json(const Rect& rect) {
  return core::Json{
      {"left", rect.left}, {"top", rect.top}, {"right", rect.right}, {"bottom", rect.bottom}};
}

core::Result<std::string> string_argument(const core::Json& request, std::string_view name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_string()) return core::fail(invalid_argument_text(name));
  return it->get<std::string>();
}

core::Result<std::int64_t> integer_argument(const core::Json& request, std::string_view name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_number_integer())
    return core::fail(invalid_argument_text(name));
  return it->get<std::int64_t>();
}

core::Result<bool> bool_argument(const core::Json& request, std::string_view name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_boolean()) return core::fail(invalid_argument_text(name));
  return it->get<bool>();
}

}  // namespace platform::standin
