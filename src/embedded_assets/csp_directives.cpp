#include "src/embedded_assets/csp_directives.h"

#include <algorithm>
#include <sstream>

namespace velquist_lib::embedded_assets {

std::vector<CspDirective> parse_csp_directives(std::string_view policy) {
  std::vector<CspDirective> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const auto end = std::min(policy.find(';', start), policy.size());
    std::istringstream words{std::string(policy.substr(start, end - start))};
    CspDirective directive;
    if (words >> directive.name) {
      for (std::string source; words >> source;) directive.sources.push_back(std::move(source));
      directives.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return directives;
}

std::string content_security_policy_text(const std::vector<CspDirective>& directives) {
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
