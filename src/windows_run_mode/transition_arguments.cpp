#include "src/windows_run_mode/transition_arguments.h"

#include <algorithm>
#include <array>

#include "src/core/base64.h"
#include "src/core/uuid.h"

namespace velquist_lib::windows_run_mode {

namespace {

bool has_prefix_after_program(const std::vector<std::string>& args, std::string_view prefix) {
  return std::any_of(
      args.begin() + std::min<std::size_t>(1, args.size()), args.end(),
      [&](const std::string& arg) { return std::string_view(arg).starts_with(prefix); });
}

std::optional<bool> parse_flag(std::string_view value) {
  if (value == "0") return false;
  if (value == "1") return true;
  return std::nullopt;
}

// The switches of the direct form; each is set at most once, and a switch
// whose value did not parse stays unset.
struct TransitionSwitches {
  std::optional<std::string> token;
  std::optional<std::uint16_t> port;
  std::optional<RunMode> target;
  std::optional<bool> persist;
  std::optional<std::uint32_t> parent;
  std::optional<std::optional<std::uint32_t>> development_supervisor;
  std::optional<RunMode> initial_preference;
  std::optional<bool> repair_task;
};

template <class T>
core::Status take_once(std::optional<T>& slot, std::optional<T> value, std::string_view duplicate) {
  if (slot) return core::fail(std::string(duplicate));
  slot = std::move(value);
  return {};
}

core::Status apply_switch(TransitionSwitches& switches, std::string_view setting) {
  const auto eq = setting.find('=');
  if (eq == std::string_view::npos) return core::fail("unknown run-mode transition argument");
  const std::string_view name = setting.substr(0, eq + 1);
  const std::string_view value = setting.substr(eq + 1);
  if (name == "token=")
    return take_once(switches.token, std::optional<std::string>(std::string(value)),
                     "duplicate transition token");
  if (name == "port=") {
    std::optional<std::uint16_t> port;
    if (auto parsed = parse_unsigned_decimal(value, UINT16_MAX))
      port = static_cast<std::uint16_t>(*parsed);
    return take_once(switches.port, port, "duplicate transition port");
  }
  if (name == "target=")
    return take_once(switches.target, run_mode_from_text(value), "duplicate transition target");
  if (name == "persist=")
    return take_once(switches.persist, parse_flag(value), "duplicate transition persistence");
  if (name == "parent=") {
    std::optional<std::uint32_t> parent;
    if (auto parsed = parse_unsigned_decimal(value, UINT32_MAX))
      parent = static_cast<std::uint32_t>(*parsed);
    return take_once(switches.parent, parent, "duplicate transition parent process");
  }
  if (name == "development-supervisor=") {
    if (switches.development_supervisor)
      return core::fail("duplicate development supervisor process");
    const auto parsed = parse_unsigned_decimal(value, UINT32_MAX);
    if (!parsed) return core::fail("invalid development supervisor process");
    switches.development_supervisor =
        *parsed == 0 ? std::optional<std::uint32_t>()
                     : std::optional<std::uint32_t>(static_cast<std::uint32_t>(*parsed));
    return {};
  }
  if (name == "initial-preference=") {
    return take_once(switches.initial_preference, run_mode_from_text(value),
                     "duplicate initial run-mode preference");
  }
  if (name == "repair-task=") {
    return take_once(switches.repair_task, parse_flag(value),
                     "duplicate administrator task repair intent");
  }
  return core::fail("unknown run-mode transition argument");
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void strip_process_lifecycle_switches(std::vector<std::string>& args) {
  std::erase_if(args, [](const std::string& arg) {
    const std::string_view text(arg);
    return text.starts_with(transition_switch_prefix) || text.starts_with(task_entry_prefix) ||
           text == installer_relaunch_switch;
  });
}

core::Result<std::optional<TransitionChildContext>> parse_transition_child_switches(
    const std::vector<std::string>& args, std::uint32_t current_process_id) {
  if (!has_prefix_after_program(args, transition_switch_prefix))
    return std::optional<TransitionChildContext>();
  TransitionSwitches switches;
  bool unrelated = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg(args[i]);
    if (!arg.starts_with(transition_switch_prefix)) {
      unrelated = true;
      continue;
    }
    TRY(apply_switch(switches, arg.substr(transition_switch_prefix.size())));
  }
  if (unrelated) return core::fail("run-mode transition cannot include unrelated arguments");
  if (!switches.token) return core::fail("missing transition token");
  if (!switches.port) return core::fail("missing transition port");
  if (!switches.target) return core::fail("missing transition target");
  if (!switches.persist) return core::fail("missing transition persistence");
  if (!switches.parent) return core::fail("missing transition parent process");
  if (!switches.development_supervisor) return core::fail("missing development supervisor process");
  if (!switches.initial_preference) return core::fail("missing initial run-mode preference");
  if (!switches.repair_task) return core::fail("missing administrator task repair intent");
  TransitionChildContext context{
      .token = *switches.token,
      .port = *switches.port,
      .target = *switches.target,
      .persist_preference = *switches.persist,
      .parent_process_id = *switches.parent,
      .development_supervisor_process_id = *switches.development_supervisor,
      .initial_preference = *switches.initial_preference,
      .repair_administrator_task = *switches.repair_task,
  };
  return std::optional<TransitionChildContext>(
      TRY(validate_transition_child_context(std::move(context), current_process_id)));
}

core::Result<std::optional<TransitionChildContext>> parse_administrator_task_entry(
    const std::vector<std::string>& args, std::uint32_t current_process_id) {
  if (!has_prefix_after_program(args, task_entry_prefix))
    return std::optional<TransitionChildContext>();
  const auto entries = std::count_if(args.begin() + 1, args.end(), [](const std::string& arg) {
    return std::string_view(arg).starts_with(task_entry_prefix);
  });
  if (args.size() != 2 || entries != 1)
    return core::fail("administrator task entry cannot include unrelated arguments");
  const std::string_view payload = std::string_view(args[1]).substr(task_entry_prefix.size());
  if (payload.empty() || payload.size() > task_entry_payload_max_bytes) {
    return core::fail("invalid administrator task entry payload");
  }
  auto bytes =
      core::base64_decode(payload, core::Base64Alphabet::url_safe, core::Base64Padding::unpadded);
  if (!bytes) return core::fail("invalid administrator task entry encoding");
  const std::string text(bytes->begin(), bytes->end());
  auto decoded = core::decode_json_text<TransitionChildContext>(text);
  if (!decoded) return core::fail("invalid administrator task entry payload");
  // As on the direct form, a supervisor id of 0 names none.
  if (decoded->development_supervisor_process_id == 0u)
    decoded->development_supervisor_process_id.reset();
  TransitionChildContext context =
      TRY(validate_transition_child_context(std::move(*decoded), current_process_id));
  if (context.target != RunMode::administrator || context.repair_administrator_task) {
    return core::fail("administrator task entry has invalid intent");
  }
  return std::optional<TransitionChildContext>(std::move(context));
}

core::Result<TransitionChildContext> validate_transition_child_context(
    TransitionChildContext context, std::uint32_t current_process_id) {
  if (!core::Uuid::parse(context.token)) return core::fail("invalid transition token");
  if (context.port == 0) return core::fail("invalid transition port");
  if (context.parent_process_id == 0) return core::fail("invalid transition parent process");
  if (context.development_supervisor_process_id == current_process_id) {
    return core::fail("transition child cannot supervise itself");
  }
  return context;
}

}  // namespace velquist_lib::windows_run_mode
