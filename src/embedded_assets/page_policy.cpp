#include "src/embedded_assets/page_policy.h"

#include <algorithm>
#include <sstream>

namespace velquist_lib::embedded_assets {

namespace {

constexpr std::string_view script_src = "script-src";

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const auto end = std::min(policy.find(';', start), policy.size());
    std::istringstream words{std::string(policy.substr(start, end - start))};
    Directive directive;
    if (words >> directive.name) {
      for (std::string source; words >> source;) directive.sources.push_back(std::move(source));
      directives.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return directives;
}

}  // namespace

std::string extend_page_policy(std::string_view policy, const std::vector<std::string>& nonces,
                               const std::vector<CspScriptHash>& hashes) {
  std::vector<Directive> directives = parse_policy(policy);
  auto script = std::find_if(directives.begin(), directives.end(),
                             [](const Directive& directive) { return directive.name == script_src; });
  if (script == directives.end()) {
    directives.push_back(Directive{std::string(script_src), {}});
    script = std::prev(directives.end());
  }
  auto& sources = script->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  for (const auto& hash : hashes) sources.emplace_back(hash.source);

  std::string text;
  for (const auto& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) {
      text += ' ';
      text += source;
    }
  }
  return text;
}

}  // namespace velquist_lib::embedded_assets
