// Sentences and character properties from the system's ICU (icu.dll, part of
// Windows 10 since version 1903) through its C interface, looked up at run
// time: a system without it answers E_NOTIMPL, and the callers carry on
// without sentence boundaries. Words come from selectable_words.cpp.
#include "src/platform/text_segmentation.h"

#include <windows.h>

namespace platform {

namespace {

// ICU's C types and values, as its headers give them.
using UChar = char16_t;
using UErrorCode = int;
struct UBreakIterator;
constexpr int ubrk_sentence = 3;
constexpr int ubrk_done = -1;
constexpr int uchar_alphabetic = 0;
constexpr int uchar_lowercase = 22;
constexpr int uchar_uppercase = 30;
constexpr int uchar_white_space = 31;
constexpr int u_decimal_digit_number = 9;
constexpr int u_letter_number = 10;
constexpr int u_other_number = 11;

struct Icu {
  UBreakIterator* (*open)(int, const char*, const UChar*, std::int32_t, UErrorCode*) = nullptr;
  void (*close)(UBreakIterator*) = nullptr;
  std::int32_t (*first)(UBreakIterator*) = nullptr;
  std::int32_t (*next)(UBreakIterator*) = nullptr;
  signed char (*has_binary_property)(std::int32_t, int) = nullptr;
  std::int8_t (*char_type)(std::int32_t) = nullptr;
  bool ready() const { return open && close && first && next && has_binary_property && char_type; }
};

template <typename Fn>
void bind(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Icu& icu() {
  static const Icu loaded = [] {
    Icu out;
    HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return out;
    bind(module, "ubrk_open", out.open);
    bind(module, "ubrk_close", out.close);
    bind(module, "ubrk_first", out.first);
    bind(module, "ubrk_next", out.next);
    bind(module, "u_hasBinaryProperty", out.has_binary_property);
    bind(module, "u_charType", out.char_type);
    return out;
  }();
  return loaded;
}

constexpr HResult e_fail = static_cast<HResult>(0x80004005u);

class Iterator {
 public:
  Iterator(int type, const std::string& locale, std::u16string_view text) {
    UErrorCode status = 0;
    it_ = icu().open(type, locale.c_str(), text.data(), static_cast<std::int32_t>(text.size()),
                     &status);
    if (status > 0 && it_ != nullptr) {
      icu().close(it_);
      it_ = nullptr;
    }
  }
  ~Iterator() {
    if (it_ != nullptr) icu().close(it_);
  }
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  UBreakIterator* get() const { return it_; }

 private:
  UBreakIterator* it_ = nullptr;
};

}  // namespace

HResultResult<std::vector<std::size_t>> sentence_break_positions(
    std::u16string_view text, const std::optional<std::string>& locale) {
  if (!icu().ready()) return std::unexpected(hresult::e_notimpl);
  if (text.size() > 0x7FFFFFFFu) return std::unexpected(hresult::e_invalidarg);
  Iterator it(ubrk_sentence, locale.value_or(std::string("root")), text);
  if (it.get() == nullptr) return std::unexpected(e_fail);
  std::vector<std::size_t> out;
  for (std::int32_t at = icu().first(it.get()); at != ubrk_done; at = icu().next(it.get()))
    out.push_back(static_cast<std::size_t>(at));
  return out;
}

bool is_letter_or_digit(char32_t c) {
  if (icu().ready()) {
    if (icu().has_binary_property(static_cast<std::int32_t>(c), uchar_alphabetic) != 0) return true;
    const int type = icu().char_type(static_cast<std::int32_t>(c));
    return type == u_decimal_digit_number || type == u_letter_number || type == u_other_number;
  }
  // Without ICU: the system's character types, for the Basic Multilingual Plane.
  if (c > 0xFFFF) return false;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
  return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

LetterCase letter_case(char32_t c) {
  if (icu().ready()) {
    const auto code = static_cast<std::int32_t>(c);
    if (icu().has_binary_property(code, uchar_lowercase) != 0) return LetterCase::lower;
    if (icu().has_binary_property(code, uchar_uppercase) != 0) return LetterCase::upper;
    return LetterCase::none;
  }
  // Without ICU: the system's character types, for the Basic Multilingual Plane.
  if (c > 0xFFFF) return LetterCase::none;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return LetterCase::none;
  if ((type & C1_LOWER) != 0) return LetterCase::lower;
  if ((type & C1_UPPER) != 0) return LetterCase::upper;
  return LetterCase::none;
}

std::optional<std::string> lcid_to_locale_name(std::uint32_t lcid) {
  wchar_t name[85] = {};
  const int length = LCIDToLocaleName(lcid, name, 85, 0);
  if (length < 2 || length > 85) return std::nullopt;
  std::string out;
  for (int i = 0; i + 1 < length; ++i) {
    // Locale names are ASCII; anything else is refused rather than guessed.
    if (name[i] <= 0 || name[i] > 0x7E) return std::nullopt;
    out.push_back(static_cast<char>(name[i]));
  }
  return out;
}

}  // namespace platform
