#pragma once

#include <string>
#include <string_view>
#include <vector>

// A content security policy as its directives, and back to text.
namespace velquist_lib::embedded_assets {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Splits "name source source; name ..." at ";" and white space; empty
// directives are dropped.
std::vector<CspDirective> parse_csp_directives(std::string_view policy);

// "name source source; name source ..." with no trailing separator.
std::string content_security_policy_text(const std::vector<CspDirective>& directives);

}  // namespace velquist_lib::embedded_assets
