#pragma once

#include <string>
#include <string_view>

namespace velquist_lib::log_redaction {

// What a URL found in diagnostic text is replaced with: "<url>" when it does
// not parse as an absolute URL, "<path>" for a file URL, otherwise the URL
// without user name, password, query and fragment, serialised as the WHATWG
// URL Standard does (lower-case scheme and host, default port dropped, empty
// path written "/", path percent-encoded, dot segments resolved).
//
// Scope: the http, https and file schemes the redaction looks for. A host
// outside ASCII (after percent-decoding) would need IDNA mapping; it is
// answered "<url>", which keeps the host out of the log rather than guess.
std::string redact_url(std::string_view url);

}  // namespace velquist_lib::log_redaction
