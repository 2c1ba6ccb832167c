#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

// Stopping and removing the per-user administrator task the program
// registers: "\Velquist-<user SID>\<bundle id>". Runs on the calling thread,
// which is a single-threaded COM apartment for the length of one sequence.
namespace installer_lifecycle_helper {

// The folder path for the SID, or none when the SID is not "S-1-" followed
// by digits and hyphens.
std::optional<std::string> administrator_task_folder(std::string_view sid);

// The SID string of the token user, or the failure detail.
core::Result<std::string> current_user_sid();

// Success, or the failure detail ("stage=...").
core::Status stop_administrator_task(const std::string& bundle_id);
core::Status revoke_administrator_task(const std::string& bundle_id);

}  // namespace installer_lifecycle_helper
