#include "src/lib/main_window_restart_intent.h"

#include "src/platform/files.h"

namespace velquist_lib {

core::Result<MainWindowDestination, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<MainWindowDestination>) {
  if (!json.is_string()) return std::unexpected(core::json_invalid_type(json, "string"));
  return core::decode_json_enum(json, main_window_destination_texts);
}

core::Result<MainWindowRestartIntent, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<MainWindowRestartIntent>) {
  MainWindowRestartIntent intent;
  TRY(core::decode_json_record(json, {.name = "MainWindowRestartIntent", .accepts_array = false},
                               {{"schema_version", intent.schema_version},
                                {"created_at_ms", intent.created_at_ms},
                                {"attempt", intent.attempt},
                                {"show_main_window", intent.show_main_window},
                                {"destination", intent.destination}}));
  return intent;
}

bool is_usable_restart_intent(const MainWindowRestartIntent& intent, std::int64_t now_unix_ms) {
  if (intent.schema_version != 1 || intent.attempt != 1) return false;
  const std::uint64_t now = now_unix_ms > 0 ? static_cast<std::uint64_t>(now_unix_ms) : 0;
  const std::uint64_t age = intent.created_at_ms > now ? 0 : now - intent.created_at_ms;
  return age <= static_cast<std::uint64_t>(restart_intent_max_age_ms);
}

RestartIntentOutcome consume_main_window_restart_intent(const std::filesystem::path& runtime_dir,
                                                        std::int64_t now_unix_ms) {
  const std::filesystem::path path = runtime_dir / main_window_restart_intent_file_name;
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (platform::is_not_found(bytes.error())) return {};
    return {std::nullopt, "read main-window restart intent: " + bytes.error().text()};
  }
  if (auto removed = platform::remove_file(path); !removed) {
    return {std::nullopt, "consume main-window restart intent: " + removed.error().text()};
  }
  auto intent = core::decode_json_text<MainWindowRestartIntent>(*bytes);
  if (!intent) return {std::nullopt, "parse main-window restart intent: " + intent.error().text()};
  if (!is_usable_restart_intent(*intent, now_unix_ms)) return {};
  return {*intent, std::nullopt};
}

}  // namespace velquist_lib
