#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace core {

// A Semantic Versioning 2.0.0 version: "1.2.3-beta.1+build.7".
struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
  std::vector<std::string> build;        // the dot-separated identifiers after "+"

  // Strict: three numbers without leading zeros, identifiers of ASCII letters,
  // digits and "-", numeric pre-release identifiers without leading zeros.
  // Fails with "invalid semantic version {text}: {reason}".
  static Result<Semver> parse(std::string_view text);

  std::string text() const;

  // Same numbers and identifiers, build included.
  friend bool operator==(const Semver&, const Semver&) = default;
};

// Precedence: the numbers, then the pre-release identifiers (a release ranks
// above its pre-releases); build identifiers do not count.
std::strong_ordering compare_precedence(const Semver& a, const Semver& b);

}  // namespace core
