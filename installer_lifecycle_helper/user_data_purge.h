#pragma once

#include <string>
#include <vector>

// Removing what the program keeps for the user: the account session tokens
// in the Credential Manager, then the three data roots.
namespace installer_lifecycle_helper {

// The failure codes, credential codes first, then the data roots' in table order.
std::vector<std::string> purge_user_data();

// Whether the target name is an account token entry's:
// "desktop-session-token:" + account (16-128 of [A-Za-z0-9:_-]) + ".com.velquist.desktop-auth".
bool is_account_token_target(const std::string& target);

}  // namespace installer_lifecycle_helper
