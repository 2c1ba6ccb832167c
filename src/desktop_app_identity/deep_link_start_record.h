#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The debug record of a launch's deep links. It shows enough to tell one
// sign-in callback from another (host, path, lengths and hashes) and never
// the state or code values themselves.
namespace velquist_lib {

// "[deep-link] {event} from_autostart={} args={} deep_link_urls={} matched={}".
std::string deep_link_start_text(std::string_view event, const std::vector<std::string>& args,
                                 bool from_autostart, const std::optional<std::string>& scheme);

// The deep-link scheme the identity table holds for the identifier; none
// for an identifier the table does not know.
std::optional<std::string> deep_link_scheme_of(std::string_view app_identifier);

// Written only when debug records are enabled.
void log_deep_link_start(std::string_view event, const std::vector<std::string>& args,
                         bool from_autostart, const std::optional<std::string>& scheme);

}  // namespace velquist_lib
