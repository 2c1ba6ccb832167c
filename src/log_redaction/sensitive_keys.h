#pragma once

#include <string>
#include <string_view>

namespace velquist_lib::log_redaction {

// Replaces the values of sensitive keys ("token=abc", "\"password\": \"x\"",
// "prompt=everything after") by "<redacted>". Beyond the fixed key table it
// also covers compound secret keys (client_secret, id_token, x-api-key,
// accessToken, ...: any key word ending in token, secret, password, passwd,
// api key or private key), cookies, the credentials after an authorization
// scheme ("Authorization: Bearer <redacted>") and bare Bearer tokens.
std::string redact_sensitive_keys(std::string_view text);

}  // namespace velquist_lib::log_redaction
