#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/json.h"
#include "src/core/json_decode.h"

// The main-window restart intent: written by a recovery restart into the
// runtime folder, consumed (read and deleted) by the next start.
namespace velquist_lib {

inline constexpr std::string_view main_window_restart_intent_file_name =
    "main-window-restart-intent.json";
// How old an intent may be and still be used.
inline constexpr std::int64_t restart_intent_max_age_ms = 120000;

enum class MainWindowDestination : std::uint8_t {
  main = 0,
  history = 1,
  capsule_settings = 2,
  capsule_selection_recovery = 3,
  preferences = 4,
  ocr_settings = 5,
  translation_limit_settings = 6,
  clipboard_limit_settings = 7,
  shortcuts = 8,
};

inline constexpr std::array<std::pair<MainWindowDestination, std::string_view>, 9>
    main_window_destination_texts{{
        {MainWindowDestination::main, "main"},
        {MainWindowDestination::history, "history"},
        {MainWindowDestination::capsule_settings, "capsule_settings"},
        {MainWindowDestination::capsule_selection_recovery, "capsule_selection_recovery"},
        {MainWindowDestination::preferences, "preferences"},
        {MainWindowDestination::ocr_settings, "ocr_settings"},
        {MainWindowDestination::translation_limit_settings, "translation_limit_settings"},
        {MainWindowDestination::clipboard_limit_settings, "clipboard_limit_settings"},
        {MainWindowDestination::shortcuts, "shortcuts"},
    }};

core::Result<MainWindowDestination, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<MainWindowDestination>);

struct MainWindowRestartIntent {
  std::uint8_t schema_version = 1;
  std::uint64_t created_at_ms = 0;
  std::uint8_t attempt = 1;
  bool show_main_window = false;
  std::optional<MainWindowDestination> destination;
};

// Every key required but "destination" (absent or null: none); unknown keys
// ignored.
core::Result<MainWindowRestartIntent, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<MainWindowRestartIntent>);

// Schema 1, attempt 1, made at most 120000 ms before now (a future time
// counts as 0 ms old).
bool is_usable_restart_intent(const MainWindowRestartIntent& intent, std::int64_t now_unix_ms);

struct RestartIntentOutcome {
  // A usable intent.
  std::optional<MainWindowRestartIntent> intent;
  // Why an intent file was discarded: "read main-window restart intent: ...",
  // "consume main-window restart intent: ..." or "parse main-window restart
  // intent: ...".
  std::optional<std::string> discarded;
};

// Reads the intent from the runtime folder and deletes it before parsing, so
// an intent serves at most one start even when it cannot be read. A missing
// file is no intent; an unusable one is dropped without a reason.
RestartIntentOutcome consume_main_window_restart_intent(const std::filesystem::path& runtime_dir,
                                                        std::int64_t now_unix_ms);

}  // namespace velquist_lib
