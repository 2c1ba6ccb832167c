#pragma once

#include <string>
#include <string_view>

#include "src/platform/text_segmentation.h"
#include "src/platform/windows/text_segmenter_com.h"

namespace platform::windows {

// A segmenter made by `factory` for `language_tag` cuts `text`: its resolved
// language and every token's source segment, as the system gives them (the
// caller checks their order and bounds). The HRESULT of the first failing
// call, E_POINTER for one that answers no object.
HResultResult<SelectableWords> segment_words_with(
    text_segmenter_com::SelectableWordsSegmenterFactory& factory, std::u16string_view text,
    const std::string& language_tag);

}  // namespace platform::windows
