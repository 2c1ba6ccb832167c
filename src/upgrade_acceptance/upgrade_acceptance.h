#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/once_cell.h"
#include "src/core/result.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/upgrade_acceptance/upgrade_acceptance_report.h"

// Upgrade acceptance: an outside harness starts the program on a snapshot of
// user data ("--upgrade-acceptance-root <dir>") and reads from the report
// whether it came up on it. Accepted only by the build with the "local"
// identity.
namespace velquist_lib {

// The run in progress: its canonical root, the durable root relative to it
// and the storage owners the renderer has reported finished.
class UpgradeAcceptanceSession {
 public:
  UpgradeAcceptanceSession(std::filesystem::path root, std::string durable_root_relative);

  const std::filesystem::path& root() const { return root_; }
  const std::string& durable_root_relative() const { return durable_root_relative_; }

  // Adds the owner; returns every owner so far in byte order.
  std::vector<std::string> complete_storage_owner(std::string_view owner);

 private:
  std::filesystem::path root_;
  std::string durable_root_relative_;
  std::mutex owners_lock_;
  // Guarded by owners_lock_.
  std::set<std::string, std::less<>> completed_owners_;
};

// The process's session slot: set once by the preparation.
class UpgradeAcceptanceSessionSlot {
 public:
  // "upgrade_acceptance_session_already_initialized" when a session is stored.
  core::Status store(std::filesystem::path root, std::string durable_root_relative);
  // Null while no acceptance run is active.
  UpgradeAcceptanceSession* get() const;

 private:
  std::mutex lock_;
  std::atomic<UpgradeAcceptanceSession*> session_{nullptr};
  std::unique_ptr<UpgradeAcceptanceSession> owned_;  // guarded by lock_
};

UpgradeAcceptanceSessionSlot& process_upgrade_acceptance_session();

// The durable root relative to the acceptance root with "/" separators, "."
// for the root itself; nothing when it lies outside.
std::optional<std::string> durable_root_relative_to(const std::filesystem::path& root,
                                                    const std::filesystem::path& durable_root);

// Validates the arguments, the root and its marker, points the storage roots
// into the acceptance root, writes the "native_preparation" report and stores
// the session. The error is the one line to print before exit code 2; from
// the identity check on, a failed report is left in the root as well.
core::Status prepare_upgrade_acceptance(const std::vector<std::string>& args,
                                        std::string_view bundle_identifier,
                                        desktop_app_identity::StorageRoots& roots,
                                        UpgradeAcceptanceSessionSlot& sessions,
                                        const ReportWriteFault& fault = {});

}  // namespace velquist_lib
