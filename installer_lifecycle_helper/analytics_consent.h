#pragma once

#include <string>
#include <string_view>

#include "src/core/json.h"

// Whether usage analytics may be sent, read from the program's settings
// store file without the program. Only reads; never writes or repairs.
namespace installer_lifecycle_helper {

// "enabled persisted", "disabled persisted", "disabled missing_default"
// (nothing stored: without the user's yes nothing is sent), "disabled
// malformed" or "disabled unreadable".
std::string resolve_analytics_consent();

// The decision for the settings file's bytes (the file was found and read).
std::string consent_from_settings_bytes(std::string_view bytes);

// What a stored Boolean says: a plain true or false; an envelope's value or
// its deletion only when the envelope and its commit record check out;
// anything else cannot be trusted.
enum class StoredBoolean { untrusted, true_value, false_value, deleted };
StoredBoolean read_enveloped_store_value(const core::Json& store, std::string_view key);

// application/x-www-form-urlencoded bytes of the text (WHATWG URL).
std::string form_urlencode(std::string_view text);

}  // namespace installer_lifecycle_helper
