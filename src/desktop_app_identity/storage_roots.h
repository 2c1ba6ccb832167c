#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/once_cell.h"
#include "src/core/result.h"
#include "src/desktop_app_identity/storage_layout.h"
#include "src/runtime_logging/durable_root.h"
#include "src/storage_profiles/storage_profile.h"

// Where the program keeps its files: the product directory name, the local
// data root under the user's local application data, the storage profile and
// the layout built from them. Each value is set once early in start-up and
// read from any thread afterwards; readers never block.
namespace velquist_lib::desktop_app_identity {

// The local application-data folder as the process sees it: the LOCALAPPDATA
// variable when it is set (an empty value included), else the platform's
// per-user folder (the stand-in's root); else why there is none ("local
// application data folder unavailable: ..." with the folder and the system's
// error, so a read-only stand-in root is named as such).
using LocalAppDataLookup = std::function<core::Result<std::filesystem::path>()>;
core::Result<std::filesystem::path> process_local_app_data();

// Equality of two profiles: generation, kind, and root path by components.
bool same_storage_profile(const storage_profiles::StorageProfile& a,
                          const storage_profiles::StorageProfile& b);

// Chooses the storage profile under the product root from the primary
// generation markers (writing this build's marker, or its compatibility
// profile's metadata, as needed).
core::Result<storage_profiles::StorageProfile> resolve_storage_profile(
    const std::filesystem::path& product_root);

// The once-set values of the storage roots. The process has one
// (process_storage_roots); tests make their own.
class StorageRoots {
 public:
  StorageRoots(runtime_logging::DurableRootCell& durable_root, LocalAppDataLookup local_app_data);

  // Resolves and validates the name for the identifier, then stores it once.
  core::Status initialize_product_directory_name(std::string_view app_identifier);
  // The stored name, "Velquist" until one is stored.
  std::string product_directory_name() const;

  // The user data root override (upgrade acceptance) when set, else
  // LOCALAPPDATA joined with the product directory name; the lookup's error
  // when there is none.
  core::Result<std::filesystem::path> resolve_local_data_root() const;

  // Stores the profile once: "storage profile already initialized as
  // generation {g} at {path}, cannot change to generation {g} at {path}",
  // "storage profile initialization raced".
  core::Status store_storage_profile(storage_profiles::StorageProfile profile);
  const storage_profiles::StorageProfile* storage_profile() const;

  // The ten paths; "active durable root is not initialized" before the
  // durable root is set. Creates nothing.
  core::Result<StorageLayout> resolve_storage_layout() const;
  // The layout's config path alone, failing as the layout does; the store
  // commands resolve it on every call.
  core::Result<std::filesystem::path> resolve_config_dir() const;

  // A normal start's roots: product directory name, local data root, storage
  // profile, durable root. The first error is the result.
  core::Status initialize_storage_roots(std::string_view bundle_identifier);

  // Upgrade acceptance: the acceptance root replaces the local data root and
  // the chosen profile's folder becomes the durable root.
  core::Status initialize_upgrade_acceptance_roots(const std::filesystem::path& root,
                                                   const storage_profiles::StorageProfile& profile);

 private:
  struct StoredProfile {
    storage_profiles::StorageProfile profile;
    bool operator==(const StoredProfile& other) const {
      return same_storage_profile(profile, other.profile);
    }
  };

  // The local data root and the durable root, the two the layout is made of.
  struct ResolvedRoots {
    std::filesystem::path local_data_root;
    std::filesystem::path durable_root;
  };
  core::Result<ResolvedRoots> resolve_roots() const;

  runtime_logging::DurableRootCell& durable_root_;
  LocalAppDataLookup local_app_data_;
  core::OnceCell<std::string> product_directory_name_;
  core::OnceCell<runtime_logging::ComparedPath> user_data_root_override_;
  core::OnceCell<StoredProfile> storage_profile_;
};

// The process's values, with the process's durable root and LOCALAPPDATA.
StorageRoots& process_storage_roots();

// ---- The process's storage roots, as the other subsystems read them ----

core::Status initialize_product_directory_name(std::string_view app_identifier);
core::Result<std::filesystem::path> resolve_local_data_root();
core::Result<StorageLayout> resolve_storage_layout();
core::Result<std::filesystem::path> resolve_config_dir();
core::Result<std::filesystem::path> resolve_data_dir();
core::Result<std::filesystem::path> resolve_cache_dir();
core::Result<std::filesystem::path> resolve_ocr_history_dir();
// cache dir\objects, created with the label "cache objects dir".
core::Result<std::filesystem::path> resolve_cache_objects_dir();
// The client database connection string for data dir\velquist.db.
core::Result<std::string> resolve_client_database_path();
// The storage profile chosen at start-up, or null before it is.
const storage_profiles::StorageProfile* active_storage_profile();

}  // namespace velquist_lib::desktop_app_identity
