#include "src/lib/recovery_helper_arguments.h"

#include <algorithm>

#include "src/core/uuid.h"
#include "src/windows_run_mode/transition_arguments.h"

namespace velquist_lib {

namespace {

std::vector<std::string_view> split_fields(std::string_view value) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = value.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(value.substr(start));
      return fields;
    }
    fields.push_back(value.substr(start, colon - start));
    start = colon + 1;
  }
}

template <class T>
core::Result<T> field(std::string_view text, std::uint64_t max, std::string_view error) {
  const auto value = windows_run_mode::parse_unsigned_decimal(text, max);
  if (!value) return core::fail(std::string(error));
  return static_cast<T>(*value);
}

}  // namespace

bool has_recovery_helper_argument(const std::vector<std::string>& args) {
  return args.size() >= 2 && std::any_of(args.begin() + 1, args.end(), [](const std::string& arg) {
           return std::string_view(arg).starts_with(recovery_helper_prefix);
         });
}

core::Result<RecoveryHelperArgument> parse_recovery_helper_arguments(
    const std::vector<std::string>& args) {
  const auto helpers = std::count_if(
      args.begin() + std::min<std::size_t>(1, args.size()), args.end(), [](const std::string& arg) {
        return std::string_view(arg).starts_with(recovery_helper_prefix);
      });
  if (args.size() != 2 || helpers != 1)
    return core::fail("recovery helper accepts no other arguments");
  const auto fields = split_fields(std::string_view(args[1]).substr(recovery_helper_prefix.size()));
  if (fields.size() != 8) return core::fail("invalid recovery helper target");
  RecoveryHelperArgument argument;
  argument.target_process_id =
      TRY(field<std::uint32_t>(fields[0], UINT32_MAX, "invalid recovery helper process ID"));
  argument.target_creation_time =
      TRY(field<std::uint64_t>(fields[1], UINT64_MAX, "invalid recovery helper creation time"));
  argument.target_mode = std::string(fields[2]);
  argument.route_detail = std::string(fields[3]);
  argument.result_port =
      TRY(field<std::uint16_t>(fields[4], UINT16_MAX, "invalid recovery helper result port"));
  if (!core::Uuid::parse(fields[5])) return core::fail("invalid recovery helper result token");
  argument.token = std::string(fields[5]);
  argument.requester_process_id =
      TRY(field<std::uint32_t>(fields[6], UINT32_MAX, "invalid recovery requester process ID"));
  argument.requester_creation_time =
      TRY(field<std::uint64_t>(fields[7], UINT64_MAX, "invalid recovery requester creation time"));
  return argument;
}

}  // namespace velquist_lib
