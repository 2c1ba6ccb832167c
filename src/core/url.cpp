#include "src/core/url.h"

#include "src/core/percent_encoding.h"
#include "src/core/url_host.h"

namespace core {

namespace {

constexpr int end_of_input = -1;

enum class ParseState {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool equals_lower(std::string_view text, std::string_view lower_text) {
  if (text.size() != lower_text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(static_cast<unsigned char>(text[i])) != lower_text[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_lower(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_lower(segment, ".%2e") || equals_lower(segment, "%2e.") ||
         equals_lower(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0]))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

// Leading and trailing C0 controls and spaces go, and every tab and newline.
std::string preprocess(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run() {
    for (;;) {
      TRY(step(at(pointer_)));
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  int at(std::ptrdiff_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= input_.size()) return end_of_input;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
  }
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next >= input_.size() ? std::string_view() : std::string_view(input_).substr(next);
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here >= input_.size() ? std::string_view() : std::string_view(input_).substr(here);
  }
  bool special() const { return is_special_scheme(url_.scheme); }
  // Ends the authority, host, port and path of a special URL too.
  bool is_separator(int c) const {
    return c == end_of_input || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  Status step(int c);
  Status authority(int c);
  Status host(int c);
  Status port(int c);
  Status file_host(int c);
  void path(int c);

  std::string input_;
  const Url* base_;
  Url url_;
  ParseState state_ = ParseState::scheme_start;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Status Parser::step(int c) {
  switch (state_) {
    case ParseState::scheme_start:
      if (is_alpha(c)) {
        buffer_.push_back(lower(c));
        state_ = ParseState::scheme;
      } else {
        state_ = ParseState::no_scheme;
        --pointer_;
      }
      return {};
    case ParseState::scheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(lower(c));
        return {};
      }
      if (c == ':') {
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = ParseState::file;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = ParseState::special_relative_or_authority;
        } else if (special()) {
          state_ = ParseState::special_authority_slashes;
        } else if (remaining().starts_with("/")) {
          state_ = ParseState::path_or_authority;
          ++pointer_;
        } else {
          url_.opaque_path = "";
          state_ = ParseState::opaque_path;
        }
        return {};
      }
      buffer_.clear();
      state_ = ParseState::no_scheme;
      pointer_ = -1;
      return {};
    case ParseState::no_scheme:
      if (base_ == nullptr || (base_->opaque_path && c != '#'))
        return fail("relative URL without a base");
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = ParseState::fragment;
      } else if (base_->scheme != "file") {
        state_ = ParseState::relative;
        --pointer_;
      } else {
        state_ = ParseState::file;
        --pointer_;
      }
      return {};
    case ParseState::special_relative_or_authority:
      if (c == '/' && remaining().starts_with("/")) {
        state_ = ParseState::special_authority_ignore_slashes;
        ++pointer_;
      } else {
        state_ = ParseState::relative;
        --pointer_;
      }
      return {};
    case ParseState::path_or_authority:
      if (c == '/') {
        state_ = ParseState::authority;
      } else {
        state_ = ParseState::path;
        --pointer_;
      }
      return {};
    case ParseState::relative:
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = ParseState::relative_slash;
        return {};
      }
      url_.username = base_->username;
      url_.password = base_->password;
      url_.host = base_->host;
      url_.port = base_->port;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c == '?') {
        url_.query = "";
        state_ = ParseState::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = ParseState::fragment;
      } else if (c != end_of_input) {
        url_.query.reset();
        shorten_path(url_);
        state_ = ParseState::path;
        --pointer_;
      }
      return {};
    case ParseState::relative_slash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = ParseState::special_authority_ignore_slashes;
      } else if (c == '/') {
        state_ = ParseState::authority;
      } else {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        state_ = ParseState::path;
        --pointer_;
      }
      return {};
    case ParseState::special_authority_slashes:
      state_ = ParseState::special_authority_ignore_slashes;
      if (c == '/' && remaining().starts_with("/")) {
        ++pointer_;
      } else {
        --pointer_;
      }
      return {};
    case ParseState::special_authority_ignore_slashes:
      if (c != '/' && c != '\\') {
        state_ = ParseState::authority;
        --pointer_;
      }
      return {};
    case ParseState::authority:
      return authority(c);
    case ParseState::host:
      return host(c);
    case ParseState::port:
      return port(c);
    case ParseState::file:
      url_.scheme = "file";
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = ParseState::file_slash;
        return {};
      }
      if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = ParseState::query;
          return {};
        }
        if (c == '#') {
          url_.fragment = "";
          state_ = ParseState::fragment;
          return {};
        }
        if (c != end_of_input) {
          url_.query.reset();
          if (!starts_with_windows_drive_letter(from_pointer())) {
            shorten_path(url_);
          } else {
            url_.path.clear();
          }
        }
      }
      state_ = ParseState::path;
      --pointer_;
      return {};
    case ParseState::file_slash:
      if (c == '/' || c == '\\') {
        state_ = ParseState::file_host;
        return {};
      }
      if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
            is_normalized_windows_drive_letter(base_->path[0])) {
          url_.path.push_back(base_->path[0]);
        }
      }
      state_ = ParseState::path;
      --pointer_;
      return {};
    case ParseState::file_host:
      return file_host(c);
    case ParseState::path_start:
      if (special()) {
        state_ = ParseState::path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        url_.query = "";
        state_ = ParseState::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = ParseState::fragment;
      } else if (c != end_of_input) {
        state_ = ParseState::path;
        if (c != '/') --pointer_;
      }
      return {};
    case ParseState::path:
      path(c);
      return {};
    case ParseState::opaque_path:
      if (c == '?') {
        url_.query = "";
        state_ = ParseState::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = ParseState::fragment;
      } else if (c != end_of_input) {
        append_percent_encoded(*url_.opaque_path, static_cast<char>(c),
                               PercentEncodeSet::c0_control);
      }
      return {};
    case ParseState::query:
      if (c == '#') {
        url_.fragment = "";
        state_ = ParseState::fragment;
      } else if (c != end_of_input) {
        append_percent_encoded(
            *url_.query, static_cast<char>(c),
            special() ? PercentEncodeSet::special_query : PercentEncodeSet::query);
      }
      return {};
    case ParseState::fragment:
      if (c != end_of_input)
        append_percent_encoded(*url_.fragment, static_cast<char>(c), PercentEncodeSet::fragment);
      return {};
  }
  return {};
}

Status Parser::authority(int c) {
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, b,
                             PercentEncodeSet::userinfo);
    }
    buffer_.clear();
    return {};
  }
  if (is_separator(c)) {
    if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = ParseState::host;
    return {};
  }
  buffer_.push_back(static_cast<char>(c));
  return {};
}

Status Parser::host(int c) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return fail("empty host");
    url_.host = TRY(parse_url_host(buffer_, !special()));
    buffer_.clear();
    state_ = ParseState::port;
    return {};
  }
  if (is_separator(c)) {
    --pointer_;
    if (special() && buffer_.empty()) return fail("empty host");
    url_.host = TRY(parse_url_host(buffer_, !special()));
    buffer_.clear();
    state_ = ParseState::path_start;
    return {};
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c));
  return {};
}

Status Parser::port(int c) {
  if (is_digit(c)) {
    // Leading zeros are allowed however many; the value is kept bounded.
    if (!(buffer_.empty() && c == '0')) buffer_.push_back(static_cast<char>(c));
    if (buffer_.size() > 5) return fail("invalid port number");
    return {};
  }
  if (!is_separator(c)) return fail("invalid port number");
  if (!buffer_.empty() || (pointer_ > 0 && at(pointer_ - 1) == '0')) {
    const unsigned long value = buffer_.empty() ? 0 : std::stoul(buffer_);
    if (value > 65535) return fail("invalid port number");
    if (default_port(url_.scheme) == value) {
      url_.port.reset();
    } else {
      url_.port = static_cast<std::uint16_t>(value);
    }
  }
  buffer_.clear();
  state_ = ParseState::path_start;
  --pointer_;
  return {};
}

Status Parser::file_host(int c) {
  if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      state_ = ParseState::path;  // the buffer is the path's first segment
    } else if (buffer_.empty()) {
      url_.host = "";
      state_ = ParseState::path_start;
    } else {
      std::string parsed = TRY(parse_url_host(buffer_, false));
      if (parsed == "localhost") parsed.clear();
      url_.host = std::move(parsed);
      buffer_.clear();
      state_ = ParseState::path_start;
    }
    return {};
  }
  buffer_.push_back(static_cast<char>(c));
  return {};
}

void Parser::path(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == end_of_input || slash || c == '?' || c == '#') {
    if (is_double_dot(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_))
        buffer_[1] = ':';
      url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::fragment;
    }
    return;
  }
  append_percent_encoded(buffer_, static_cast<char>(c), PercentEncodeSet::path);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  if (input.size() >= 0xffffffffull) return fail("URLs more than 4 GB are not supported");
  return Parser(preprocess(input), base).run();
}

std::string url_path(const Url& url) {
  if (url.opaque_path) return *url.opaque_path;
  std::string out;
  for (const std::string& segment : url.path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string url_host_port(const Url& url) {
  if (!url.host) return "";
  std::string out = *url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

std::string serialize_url(const Url& url, bool exclude_fragment) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += url_host_port(url);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    out += "/.";  // keeps a path starting "//" from reading as an authority
  }
  out += url_path(url);
  if (url.query) out += "?" + *url.query;
  if (!exclude_fragment && url.fragment) out += "#" + *url.fragment;
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host &&
         a.port.value_or(default_port(a.scheme).value_or(0)) ==
             b.port.value_or(default_port(b.scheme).value_or(0));
}

}  // namespace core
