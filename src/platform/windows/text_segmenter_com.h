#pragma once

#include "src/platform/windows/winrt_com.h"

// Windows.Data.Text's selectable-words segmenter as the word segmentation
// calls it, declared here in its slot order (only up to the last slot used).
// Every interface follows IInspectable's six slots.
namespace platform::windows::text_segmenter_com {

using winrt_com::Inspectable;

// {8C7A7648-6057-4339-BC70-F210010A4150}
inline constexpr GUID iid_selectable_words_segmenter_factory{
    0x8C7A7648, 0x6057, 0x4339, {0xBC, 0x70, 0xF2, 0x10, 0x01, 0x0A, 0x41, 0x50}};
// {F6DC31E7-4B13-45C5-8897-7D71269E085D}
inline constexpr GUID iid_selectable_words_segmenter{
    0xF6DC31E7, 0x4B13, 0x45C5, {0x88, 0x97, 0x7D, 0x71, 0x26, 0x9E, 0x08, 0x5D}};
// {916A4CB7-8AA7-4C78-B374-5DEDB752E60B}
inline constexpr GUID iid_selectable_word_segment{
    0x916A4CB7, 0x8AA7, 0x4C78, {0xB3, 0x74, 0x5D, 0xED, 0xB7, 0x52, 0xE6, 0x0B}};

// Windows.Data.Text.TextSegment: UTF-16 code units.
struct TextSegment {
  std::uint32_t start_position;
  std::uint32_t length;
};
static_assert(sizeof(TextSegment) == 8);

// Slot order follows IInspectable's.
struct SelectableWordSegment : Inspectable {
  virtual HRESULT __stdcall get_text(HSTRING* text) = 0;
  virtual HRESULT __stdcall get_source_text_segment(TextSegment* segment) = 0;

 protected:
  ~SelectableWordSegment() = default;
};

// Slot order follows IInspectable's.
struct SelectableWordsSegmenter : Inspectable {
  virtual HRESULT __stdcall get_resolved_language(HSTRING* language) = 0;
  virtual HRESULT __stdcall get_token_at(HSTRING text, std::uint32_t start,
                                         SelectableWordSegment** token) = 0;
  // An IVectorView<SelectableWordSegment>.
  virtual HRESULT __stdcall get_tokens(HSTRING text, winrt_com::VectorView** tokens) = 0;

 protected:
  ~SelectableWordsSegmenter() = default;
};

// Slot order follows IInspectable's.
struct SelectableWordsSegmenterFactory : Inspectable {
  virtual HRESULT __stdcall create_with_language(HSTRING language,
                                                 SelectableWordsSegmenter** segmenter) = 0;

 protected:
  ~SelectableWordsSegmenterFactory() = default;
};

}  // namespace platform::windows::text_segmenter_com
