#include "src/shell/command_args.h"

#include <string>

#include "src/shell/args.h"

namespace shell {

ArgStatus ArgReader::read(std::initializer_list<core::JsonField> fields) const {
  for (const core::JsonField& field : fields) {
    const bool optional = field.presence != core::JsonPresence::required;
    const core::Json* member = TRY(find_argument(payload_, command_, field.name, optional));
    if (member == nullptr) continue;
    if (auto decoded = field.decode(*member); !decoded) return core::fail(invalid(field.name, decoded.error().text()));
  }
  return {};
}

core::Json ArgReader::invalid(std::string_view key, std::string_view detail) const {
  return invalid_args(command_, key, detail);
}

}  // namespace shell
