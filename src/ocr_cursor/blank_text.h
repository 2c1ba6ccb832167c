#pragma once

#include <algorithm>
#include <string_view>

namespace velquist_lib::ocr_cursor {

// Empty or only ASCII white space (space, \t through \r).
inline bool blank_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace velquist_lib::ocr_cursor
