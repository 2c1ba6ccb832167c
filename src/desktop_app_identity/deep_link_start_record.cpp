#include "src/desktop_app_identity/deep_link_start_record.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <map>

#include "src/core/percent_encoding.h"
#include "src/core/url.h"
#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib {

namespace rl = runtime_logging;

namespace {

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t hash = 0x811c9dc5u;
  for (const char byte : bytes) {
    hash ^= static_cast<std::uint8_t>(byte);
    hash *= 0x01000193u;
  }
  return hash;
}

std::string length_and_hash(std::string_view value) {
  return fmt::format("{}:{:08x}", value.size(), fnv1a(value));
}

// The first value of each name, decoded as a form's fields are.
std::map<std::string, std::string, std::less<>> query_parameters(
    const std::optional<std::string>& query) {
  std::map<std::string, std::string, std::less<>> parameters;
  if (!query) return parameters;
  std::string_view rest = *query;
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    std::string pair(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (pair.empty()) continue;
    for (char& c : pair) {
      if (c == '+') c = ' ';
    }
    const std::size_t equals = pair.find('=');
    std::string name = core::percent_decode(std::string_view(pair).substr(0, equals));
    std::string value =
        equals == std::string::npos ? std::string() : core::percent_decode(pair.substr(equals + 1));
    parameters.try_emplace(std::move(name), std::move(value));
  }
  return parameters;
}

std::string error_summary(const std::map<std::string, std::string, std::less<>>& parameters) {
  const auto error = parameters.find("error");
  if (error == parameters.end()) return "-";
  for (const std::string_view known :
       {"cancelled", "access_denied", "state_mismatch", "user_cancelled"}) {
    if (error->second == known) return error->second;
  }
  return "custom:" + length_and_hash(error->second);
}

std::string url_summary(std::size_t position, const core::Url& url) {
  const auto parameters = query_parameters(url.query);
  const auto state = parameters.find("state");
  return fmt::format("#{}:host={} path={} state={} code_present={} error={}", position,
                     url.host && !url.host->empty() ? *url.host : "-", core::url_path(url),
                     state == parameters.end() ? "-" : length_and_hash(state->second),
                     parameters.contains("code"), error_summary(parameters));
}

}  // namespace

std::string deep_link_start_text(std::string_view event, const std::vector<std::string>& args,
                                 bool from_autostart, const std::optional<std::string>& scheme) {
  std::vector<std::string> matched;
  if (scheme) {
    for (const std::string& argument : args) {
      auto url = core::parse_url(argument);
      if (url && url->scheme == *scheme) matched.push_back(url_summary(matched.size(), *url));
    }
  }
  return fmt::format("[deep-link] {} from_autostart={} args={} deep_link_urls={} matched={}", event,
                     from_autostart, args.size(), matched.size(),
                     matched.empty() ? "none" : fmt::format("{}", fmt::join(matched, " | ")));
}

std::optional<std::string> deep_link_scheme_of(std::string_view app_identifier) {
  auto identity = desktop_app_identity::identity_for_app_identifier(app_identifier);
  if (!identity || identity->fact == nullptr) return std::nullopt;
  return identity->fact->callback_scheme;
}

void log_deep_link_start(std::string_view event, const std::vector<std::string>& args,
                         bool from_autostart, const std::optional<std::string>& scheme) {
  if (!rl::semantic_kind_enabled(rl::SemanticLogKind::step)) return;
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "{}",
                  deep_link_start_text(event, args, from_autostart, scheme));
}

}  // namespace velquist_lib
