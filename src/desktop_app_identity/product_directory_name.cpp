#include "src/desktop_app_identity/product_directory_name.h"

#include <algorithm>

#include "src/desktop_app_identity/app_identity_facts.h"

namespace velquist_lib::desktop_app_identity {

namespace {

constexpr std::string_view webdriver_run_prefix = "com.velquist.webdriver.run";

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_webdriver_run_identifier(std::string_view identifier) {
  if (!identifier.starts_with(webdriver_run_prefix)) return false;
  const std::string_view digits = identifier.substr(webdriver_run_prefix.size());
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

core::Result<std::string> product_directory_name_for_app_identifier(
    std::string_view app_identifier) {
  if (auto match = identity_for_app_identifier(app_identifier)) {
    return validate_product_directory_name(match->fact->product_directory_name);
  }
  if (app_identifier == "com.velquist.test") return std::string("Velquist (Test)");
  if (app_identifier == "com.velquist.webdriver" || is_webdriver_run_identifier(app_identifier)) {
    return std::string("Velquist (WebDriver)");
  }
  return core::fail("unknown app identifier for product directory name: " +
                    std::string(app_identifier));
}

core::Result<std::string> validate_product_directory_name(std::string_view name) {
  const std::string value(name);
  if (trimmed(name).empty()) return core::fail("product directory name cannot be empty");
  if (trimmed(name) != name)
    return core::fail("product directory name contains surrounding whitespace: " + value);
  if (name == "." || name == "..") {
    return core::fail("product directory name cannot be a relative path segment: " + value);
  }
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return core::fail("product directory name must be a single path segment: " + value);
  }
  return value;
}

}  // namespace velquist_lib::desktop_app_identity
