#include "src/core/semver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>

#include "src/core/ascii.h"

namespace core {

namespace {

bool is_identifier_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  for (char c : identifier) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Reads one version number at the front of `rest`.
Result<std::uint64_t> take_number(std::string_view& rest, std::string_view name) {
  std::size_t length = 0;
  while (length < rest.size() && is_ascii_digit(rest[length])) ++length;
  if (length == 0) return fail(fmt::format("expected {} version number", name));
  if (length > 1 && rest[0] == '0')
    return fail(fmt::format("leading zero in {} version number", name));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + length, value);
  if (error != std::errc()) return fail(fmt::format("{} version number is too large", name));
  rest.remove_prefix(length);
  return value;
}

Result<std::vector<std::string>> take_identifiers(std::string_view part, std::string_view name,
                                                  bool numeric_rules) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = part.find('.', start);
    const std::string_view identifier =
        part.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (identifier.empty()) return fail(fmt::format("empty {} identifier", name));
    for (char c : identifier) {
      if (!is_identifier_char(c)) return fail(fmt::format("invalid character '{}' in {}", c, name));
    }
    if (numeric_rules && identifier.size() > 1 && identifier[0] == '0' && is_numeric(identifier)) {
      return fail(fmt::format("leading zero in numeric {} identifier", name));
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    start = dot + 1;
  }
}

Result<Semver> parse_version(std::string_view text) {
  if (text.empty()) return fail("empty");
  Semver version;
  std::string_view rest = text;
  version.major = TRY(take_number(rest, "major"));
  if (!rest.starts_with('.')) return fail("expected '.' after major version number");
  rest.remove_prefix(1);
  version.minor = TRY(take_number(rest, "minor"));
  if (!rest.starts_with('.')) return fail("expected '.' after minor version number");
  rest.remove_prefix(1);
  version.patch = TRY(take_number(rest, "patch"));

  const std::size_t plus = rest.find('+');
  std::string_view pre = rest.substr(0, plus);
  if (!pre.empty()) {
    if (pre[0] != '-')
      return fail(fmt::format("unexpected character '{}' after patch version number", pre[0]));
    version.pre_release = TRY(take_identifiers(pre.substr(1), "pre-release", true));
  }
  if (plus != std::string_view::npos)
    version.build = TRY(take_identifiers(rest.substr(plus + 1), "build", false));
  return version;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // No leading zeros: a longer number is larger, whatever its size.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Semver> Semver::parse(std::string_view text) {
  auto parsed = parse_version(text);
  if (!parsed) return fail(fmt::format("invalid semantic version {}: {}", text, parsed.error()));
  return parsed;
}

std::string Semver::text() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) text += "-" + fmt::format("{}", fmt::join(pre_release, "."));
  if (!build.empty()) text += "+" + fmt::format("{}", fmt::join(build, "."));
  return text;
}

std::strong_ordering compare_precedence(const Semver& a, const Semver& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0)
      return order;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace core
