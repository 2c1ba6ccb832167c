#include "src/windows_run_mode/run_mode_preference.h"

#include <cmath>

#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_kv_store/store_files.h"

namespace velquist_lib::windows_run_mode {

namespace kv = client_kv_store;

namespace {

constexpr std::string_view invalid_preference =
    "Windows run-mode preference is unavailable or invalid";

core::Result<std::optional<core::Json>> read_locked(const kv::StoreContext& store) {
  const auto path = TRY(kv::store_file_path(store.config_dir, kv::local_store_file));
  const kv::StoreEntryRead read = TRY(kv::read_store_entry(path, run_mode_preference_key));
  return read.value;
}

core::Result<WindowsRunMode> preference_of(const std::optional<core::Json>& value) {
  if (!value || !value->is_string()) return core::fail(std::string(invalid_preference));
  if (auto mode = run_mode_from_text(value->get<std::string>())) return *mode;
  return core::fail(std::string(invalid_preference));
}

}  // namespace

core::Result<WindowsRunMode> read_stored_run_mode_preference(const kv::StoreContext& store) {
  kv::StoreFileLock* lock = TRY(kv::store_file_lock(kv::local_store_file));
  auto guard = kv::lock_store_file(*lock);
  return preference_of(TRY(read_locked(store)));
}

core::Result<kv::StoreMutationOutcome> write_windows_run_mode_preference(
    const kv::StoreContext& store, WindowsRunMode mode) {
  kv::StoreFileLock* lock = TRY(kv::store_file_lock(kv::local_store_file));
  auto guard = kv::lock_store_file(*lock);
  return kv::mutate_store(store, kv::local_store_file,
                          {kv::ClientKvStoreEntry{std::string(run_mode_preference_key),
                                                  std::string(run_mode_text(mode))}},
                          {}, std::nullopt);
}

core::Status persist_windows_run_mode_preference(const kv::StoreContext& store,
                                                 WindowsRunMode mode) {
  {
    kv::StoreFileLock* lock = TRY(kv::store_file_lock(kv::local_store_file));
    auto guard = kv::lock_store_file(*lock);
    auto stored = preference_of(TRY(read_locked(store)));
    if (stored && *stored == mode) return {};
  }
  const kv::StoreMutationOutcome outcome = TRY(write_windows_run_mode_preference(store, mode));
  if (!outcome.applied)
    return core::fail(std::string("Windows run-mode preference mutation was not applied"));
  return {};
}

core::Result<WindowsRunMode> bootstrap_windows_run_mode_preference(const kv::StoreContext& store) {
  WindowsRunMode chosen = WindowsRunMode::ordinary;
  {
    kv::StoreFileLock* lock = TRY(kv::store_file_lock(kv::local_store_file));
    auto guard = kv::lock_store_file(*lock);
    if (auto stored = preference_of(TRY(read_locked(store)))) return *stored;
    const auto path = TRY(kv::store_file_path(store.config_dir, kv::local_store_file));
    const kv::StoreDocument document = TRY(kv::read_store_file(path));
    if (auto version = document.find("__version"); version != document.end()) {
      // A whole number, however the JSON spells it (3 or 3.0).
      const core::Json& value = version->second;
      const double number = value.is_number() ? value.get<double>() : 0;
      const bool older_layout = number >= 1 && number <= 5 && std::floor(number) == number;
      if (older_layout) chosen = WindowsRunMode::administrator;
    }
  }
  const kv::StoreMutationOutcome outcome = TRY(write_windows_run_mode_preference(store, chosen));
  if (!outcome.applied)
    return core::fail(std::string("Windows run-mode bootstrap preference was not applied"));
  return chosen;
}

}  // namespace velquist_lib::windows_run_mode
