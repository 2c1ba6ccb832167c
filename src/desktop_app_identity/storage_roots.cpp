#include "src/desktop_app_identity/storage_roots.h"

#include <utility>

#include "src/desktop_app_identity/product_directory_name.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"
#include "src/storage_profiles/compatibility_profile.h"
#include "src/storage_profiles/generation_markers.h"

namespace velquist_lib::desktop_app_identity {

namespace sp = storage_profiles;

namespace {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string profile_display(const sp::StorageProfile& profile) {
  return "generation " + std::to_string(profile.generation) + " at " +
         platform::path_text(profile.path);
}

const std::string marker_unavailable_text = "primary storage generation marker is unavailable";

}  // namespace

core::Result<std::filesystem::path> process_local_app_data() {
  if (auto configured = platform::environment_variable("LOCALAPPDATA"))
    return path_from_utf8(*configured);
  auto folder = platform::local_app_data_folder();
  if (!folder)
    return core::fail("local application data folder unavailable: " + folder.error().text());
  return *folder;
}

bool same_storage_profile(const sp::StorageProfile& a, const sp::StorageProfile& b) {
  return a.generation == b.generation && a.kind == b.kind &&
         runtime_logging::same_path_components(a.path, b.path);
}

core::Result<sp::StorageProfile> resolve_storage_profile(
    const std::filesystem::path& product_root) {
  const std::string root_text = platform::path_text(product_root);
  if (!product_root.is_absolute())
    return core::fail("storage profile product root must be absolute: " + root_text);
  if (auto created = platform::create_folder_all(product_root); !created) {
    return core::fail("create storage profile product root " + root_text + ": " +
                      created.error().text());
  }
  // Settings, history and logs lie below: the user's alone, as the profile's
  // own folder is. A file system without modes keeps the folder as it is.
  (void)platform::restrict_to_user(product_root);
  const std::filesystem::path markers = sp::primary_generation_markers_dir(product_root);
  if (auto created = platform::create_folder_all(markers); !created) {
    return core::fail("create primary generation marker directory " + platform::path_text(markers) +
                      ": " + created.error().text());
  }
  std::optional<std::uint64_t> highest = TRY(sp::read_primary_generation_markers(markers));
  if (!highest) TRY(sp::write_primary_generation_marker(markers));
  highest = TRY(sp::read_primary_generation_markers(markers));
  if (!highest) return core::fail(marker_unavailable_text);
  sp::StorageProfile profile = sp::select_storage_profile(product_root, highest);
  if (!profile.compatibility()) {
    // A newer build may have marked the root meanwhile; only a second look
    // after our own marker is in place settles the primary profile.
    TRY(sp::write_primary_generation_marker(markers));
    highest = TRY(sp::read_primary_generation_markers(markers));
    if (!highest) return core::fail(marker_unavailable_text);
    profile = sp::select_storage_profile(product_root, highest);
  }
  if (profile.compatibility()) TRY(sp::write_compatibility_storage_profile_metadata(profile.path));
  return profile;
}

StorageRoots::StorageRoots(runtime_logging::DurableRootCell& durable_root,
                           LocalAppDataLookup local_app_data)
    : durable_root_(durable_root), local_app_data_(std::move(local_app_data)) {}

core::Status StorageRoots::initialize_product_directory_name(std::string_view app_identifier) {
  std::string name = TRY(product_directory_name_for_app_identifier(app_identifier));
  name = TRY(validate_product_directory_name(name));
  return product_directory_name_.set(std::move(name), "product directory name");
}

std::string StorageRoots::product_directory_name() const {
  if (const std::string* stored = product_directory_name_.get()) return *stored;
  return std::string(default_product_directory_name);
}

core::Result<std::filesystem::path> StorageRoots::resolve_local_data_root() const {
  if (const runtime_logging::ComparedPath* root = user_data_root_override_.get())
    return root->value;
  if (!local_app_data_) return core::fail("LOCALAPPDATA is not set");
  const std::filesystem::path base = TRY(local_app_data_());
  return base / path_from_utf8(product_directory_name());
}

core::Status StorageRoots::store_storage_profile(sp::StorageProfile profile) {
  TRY(storage_profile_.set(
      StoredProfile{std::move(profile)}, "storage profile",
      [](const StoredProfile& shown) { return profile_display(shown.profile); }));
  if (!storage_profile_.get()) return core::fail("storage profile initialization failed");
  return {};
}

const sp::StorageProfile* StorageRoots::storage_profile() const {
  const StoredProfile* stored = storage_profile_.get();
  return stored ? &stored->profile : nullptr;
}

core::Result<StorageRoots::ResolvedRoots> StorageRoots::resolve_roots() const {
  std::filesystem::path local = TRY(resolve_local_data_root());
  const std::optional<std::filesystem::path> durable = durable_root_.get();
  if (!durable) return core::fail("active durable root is not initialized");
  return ResolvedRoots{.local_data_root = std::move(local), .durable_root = *durable};
}

core::Result<StorageLayout> StorageRoots::resolve_storage_layout() const {
  const ResolvedRoots roots = TRY(resolve_roots());
  return storage_layout_for(roots.local_data_root, roots.durable_root);
}

core::Result<std::filesystem::path> StorageRoots::resolve_config_dir() const {
  return config_dir_for(TRY(resolve_roots()).durable_root);
}

core::Status StorageRoots::initialize_storage_roots(std::string_view bundle_identifier) {
  TRY(initialize_product_directory_name(bundle_identifier));
  const std::filesystem::path product_root = TRY(resolve_local_data_root());
  sp::StorageProfile profile = TRY(resolve_storage_profile(product_root));
  TRY(store_storage_profile(std::move(profile)));
  return durable_root_.set(storage_profile()->path);
}

core::Status StorageRoots::initialize_upgrade_acceptance_roots(const std::filesystem::path& root,
                                                               const sp::StorageProfile& profile) {
  if (!root.is_absolute()) {
    return core::fail("user data root override must be absolute: " + platform::path_text(root));
  }
  TRY(user_data_root_override_.set(
      runtime_logging::ComparedPath{root}, "user data root override",
      [](const runtime_logging::ComparedPath& shown) { return platform::path_text(shown.value); }));
  // Kept like a normal start's, so profile-scoped names work in acceptance runs too.
  TRY(store_storage_profile(profile));
  return durable_root_.set(profile.path);
}

StorageRoots& process_storage_roots() {
  static StorageRoots roots(runtime_logging::process_durable_root(), process_local_app_data);
  return roots;
}

core::Status initialize_product_directory_name(std::string_view app_identifier) {
  return process_storage_roots().initialize_product_directory_name(app_identifier);
}

core::Result<std::filesystem::path> resolve_local_data_root() {
  return process_storage_roots().resolve_local_data_root();
}

core::Result<StorageLayout> resolve_storage_layout() {
  return process_storage_roots().resolve_storage_layout();
}

core::Result<std::filesystem::path> resolve_config_dir() {
  return process_storage_roots().resolve_config_dir();
}

core::Result<std::filesystem::path> resolve_data_dir() {
  return TRY(resolve_storage_layout()).data;
}

core::Result<std::filesystem::path> resolve_cache_dir() {
  return TRY(resolve_storage_layout()).cache;
}

core::Result<std::filesystem::path> resolve_ocr_history_dir() {
  return TRY(resolve_storage_layout()).ocr_history;
}

core::Result<std::filesystem::path> resolve_cache_objects_dir() {
  const std::filesystem::path cache = TRY(resolve_cache_dir());
  return ensure_storage_dir(cache / "objects", "cache objects dir");
}

core::Result<std::string> resolve_client_database_path() {
  const std::filesystem::path data = TRY(resolve_data_dir());
  return client_database_connection_string(data / client_database_file_name);
}

const sp::StorageProfile* active_storage_profile() {
  return process_storage_roots().storage_profile();
}

}  // namespace velquist_lib::desktop_app_identity
