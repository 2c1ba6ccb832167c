// Words from the Windows Runtime's selectable-words segmenter, created for
// the text's language on each call; only its activation factory is kept.
#include "src/platform/windows/selectable_words.h"

#include <mutex>

#include "src/platform/windows/wide.h"

namespace platform {

namespace windows {

namespace ts = text_segmenter_com;
using winrt_com::Ref;

namespace {

HResult segmenter_failure(HRESULT result) {
  return static_cast<HResult>(result);
}

// S_OK with no object counts as a failure.
template <class T>
HRESULT segmenter_answered(HRESULT result, const Ref<T>& object) {
  return SUCCEEDED(result) && !object ? E_POINTER : result;
}

}  // namespace

HResultResult<SelectableWords> segment_words_with(ts::SelectableWordsSegmenterFactory& factory,
                                                  std::u16string_view text,
                                                  const std::string& language_tag) {
  if (text.size() > 0x7FFFFFFFu) return std::unexpected(hresult::e_invalidarg);
  winrt_com::HString language;
  if (HRESULT made = language.assign(to_wide(language_tag)); FAILED(made))
    return std::unexpected(segmenter_failure(made));
  Ref<ts::SelectableWordsSegmenter> segmenter;
  if (HRESULT made = segmenter_answered(
          factory.create_with_language(language.get(), segmenter.put()), segmenter);
      FAILED(made)) {
    return std::unexpected(segmenter_failure(made));
  }
  winrt_com::HString resolved;
  if (HRESULT read = segmenter->get_resolved_language(resolved.put()); FAILED(read))
    return std::unexpected(segmenter_failure(read));
  winrt_com::HString source;
  if (HRESULT made = source.assign(
          std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()));
      FAILED(made)) {
    return std::unexpected(segmenter_failure(made));
  }
  Ref<winrt_com::VectorView> tokens;
  if (HRESULT cut = segmenter_answered(segmenter->get_tokens(source.get(), tokens.put()), tokens);
      FAILED(cut)) {
    return std::unexpected(segmenter_failure(cut));
  }
  std::uint32_t count = 0;
  if (HRESULT read = tokens->get_size(&count); FAILED(read))
    return std::unexpected(segmenter_failure(read));
  SelectableWords out;
  out.resolved_language = winrt_com::utf8_of(resolved.get());
  out.tokens.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Ref<ts::SelectableWordSegment> token;
    if (HRESULT read = segmenter_answered(tokens->get_at(i, token.put_void()), token); FAILED(read))
      return std::unexpected(segmenter_failure(read));
    ts::TextSegment segment{};
    if (HRESULT read = token->get_source_text_segment(&segment); FAILED(read))
      return std::unexpected(segmenter_failure(read));
    out.tokens.push_back(WordToken{segment.start_position, segment.length});
  }
  return out;
}

}  // namespace windows

namespace {

// The factory, looked up once it is first found; a segmenter_failure lookup is tried
// again by the next call.
HRESULT selectable_words_factory(windows::ts::SelectableWordsSegmenterFactory*& out) {
  static std::mutex guard;
  // Guarded by guard; kept for the process.
  static windows::ts::SelectableWordsSegmenterFactory* cached = nullptr;
  std::lock_guard lock(guard);
  if (cached == nullptr) {
    void* found = nullptr;
    const HRESULT result = windows::winrt_com::activation_factory(
        L"Windows.Data.Text.SelectableWordsSegmenter",
        windows::ts::iid_selectable_words_segmenter_factory, &found);
    if (FAILED(result)) return result;
    cached = static_cast<windows::ts::SelectableWordsSegmenterFactory*>(found);
  }
  out = cached;
  return S_OK;
}

}  // namespace

HResultResult<SelectableWords> segment_selectable_words(std::u16string_view text,
                                                        const std::string& language_tag) {
  windows::ts::SelectableWordsSegmenterFactory* factory = nullptr;
  if (HRESULT found = selectable_words_factory(factory); FAILED(found))
    return std::unexpected(static_cast<HResult>(found));
  return windows::segment_words_with(*factory, text,
                                     language_tag.empty() ? std::string("und") : language_tag);
}

}  // namespace platform
