#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// A glob over a whole text, case-sensitive: "*" matches any run of
// characters ("/" and ":" included), "?" one character, "[...]" one character
// of a class ("a-z" ranges; "!" or "^" first negates). Window labels and the
// opener's URL scopes are matched with it.
namespace velquist_lib::shell_permissions {

class GlobPattern {
 public:
  // Fails with "invalid glob pattern `{text}`: {reason}".
  static core::Result<GlobPattern> compile(std::string_view text);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct ClassRange {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { literal, any_one, any_run, one_of } kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<ClassRange> ranges;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace velquist_lib::shell_permissions
