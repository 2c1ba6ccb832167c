// Words from the selectable-words segmenter, against a double of the
// segmenter's interfaces (Wine has no Windows.Data.Text): the language the
// segmenter is made for, the text it is given, each token's source segment
// read back in order, and every failing call ending the segmentation.
#include "src/platform/windows/selectable_words.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winstring.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::windows {
namespace {

namespace ts = text_segmenter_com;
namespace winrt = winrt_com;

// Runs segment_words_with against in-memory COM doubles and checks the words it returns. A
// FactoryDouble is built from the language, segments and fault of one case; it hands out its
// segmenter, which hands out a token view, which hands out one segment double per token. They all
// read the same Faults, so one named call can be made to fail while the others succeed. The
// doubles also record the language and text they receive, which the tests read after the call.
constexpr HRESULT segmenter_call_failure = static_cast<HRESULT>(0x80004005u);

// Copies the HSTRING by its stored length, so embedded nulls would survive. wchar_t is 16 bits
// wide on Windows, which is what lets the buffer be read as char16_t; a null HSTRING stands for
// the empty string and comes back with length 0.
std::u16string text_of(HSTRING value) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(value, &length);
  return std::u16string(reinterpret_cast<const char16_t*>(raw), length);
}

// Which call of the segmentation fails, and how.
struct Faults {
  // Matched by exact spelling in the doubles: a misspelt name matches no branch, so no call would
  // fail and the case would run as a success.
  std::string call;  // "CreateWithLanguage", "ResolvedLanguage", "GetTokens", "Size", "GetAt",
                     // "SourceTextSegment"
  bool without_object = false;  // S_OK with no object, not a failing HRESULT
  // Zero-based, so 1 lets item 0 through and fails on the second, which shows that tokens already
  // read do not rescue the result.
  std::uint32_t at = 0;         // for GetAt and SourceTextSegment: the item
};

// The doubles live on the test's stack or in its vectors: reference counts
// are not kept.
template <class Interface>
struct Fixed : Interface {
  HRESULT __stdcall query_interface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall add_ref() override { return 2; }
  // Returns a constant and destroys nothing, so a smart pointer that releases a double leaves it
  // in place for the test to inspect.
  ULONG __stdcall release() override { return 1; }
  HRESULT __stdcall get_iids(ULONG*, GUID**) override { return E_NOTIMPL; }
  HRESULT __stdcall get_runtime_class_name(HSTRING*) override { return E_NOTIMPL; }
  HRESULT __stdcall get_trust_level(int*) override { return E_NOTIMPL; }

 protected:
  ~Fixed() = default;
};

struct SegmentDouble final : Fixed<ts::SelectableWordSegment> {
  ts::TextSegment segment{};
  const Faults* faults = nullptr;
  std::uint32_t index = 0;
  HRESULT __stdcall get_text(HSTRING*) override { return E_NOTIMPL; }
  HRESULT __stdcall get_source_text_segment(ts::TextSegment* out) override {
    if (faults->call == "SourceTextSegment" && faults->at == index) return segmenter_call_failure;
    *out = segment;
    return S_OK;
  }
};

struct TokensDouble final : Fixed<winrt::VectorView> {
  std::vector<std::unique_ptr<SegmentDouble>> items;
  const Faults* faults = nullptr;
  HRESULT __stdcall get_at(std::uint32_t index, void** item) override {
    if (faults->call == "GetAt" && faults->at == index) {
      *item = nullptr;
      return faults->without_object ? S_OK : segmenter_call_failure;
    }
    // Answers a caller that ignores the size it was told: with two items, index 2 gets this code
    // instead of a read outside the vector.
    if (index >= items.size()) return static_cast<HRESULT>(0x8000000Bu);  // E_BOUNDS
    *item = static_cast<ts::SelectableWordSegment*>(items[index].get());
    return S_OK;
  }
  HRESULT __stdcall get_size(std::uint32_t* size) override {
    if (faults->call == "Size") return segmenter_call_failure;
    *size = static_cast<std::uint32_t>(items.size());
    return S_OK;
  }
};

struct SegmenterDouble final : Fixed<ts::SelectableWordsSegmenter> {
  std::wstring resolved;
  TokensDouble tokens;
  const Faults* faults = nullptr;
  std::u16string given_text;
  HRESULT __stdcall get_resolved_language(HSTRING* out) override {
    if (faults->call == "ResolvedLanguage") return segmenter_call_failure;
    // Makes a new HSTRING on each call, which the receiver owns and has to delete.
    return WindowsCreateString(resolved.data(), static_cast<UINT32>(resolved.size()), out);
  }
  HRESULT __stdcall get_token_at(HSTRING, std::uint32_t, ts::SelectableWordSegment**) override {
    return E_NOTIMPL;
  }
  HRESULT __stdcall get_tokens(HSTRING text, winrt::VectorView** out) override {
    given_text = text_of(text);
    if (faults->call == "GetTokens") {
      *out = nullptr;
      return faults->without_object ? S_OK : segmenter_call_failure;
    }
    *out = &tokens;
    return S_OK;
  }
};

// Owns the whole chain of doubles. The segmenter, tokens and segments hold pointers to the faults
// member, so a factory has to stay where it was built and outlive the call under test.
struct FactoryDouble final : Fixed<ts::SelectableWordsSegmenterFactory> {
  SegmenterDouble segmenter;
  Faults faults;
  std::u16string asked_language;
  HRESULT __stdcall create_with_language(HSTRING language,
                                         ts::SelectableWordsSegmenter** out) override {
    asked_language = text_of(language);
    if (faults.call == "CreateWithLanguage") {
      *out = nullptr;
      return faults.without_object ? S_OK : segmenter_call_failure;
    }
    *out = &segmenter;
    return S_OK;
  }

  // The system's answer for a text.
  FactoryDouble(std::wstring resolved, std::vector<ts::TextSegment> segments, Faults fault) {
    faults = std::move(fault);
    segmenter.faults = &faults;
    segmenter.tokens.faults = &faults;
    segmenter.resolved = std::move(resolved);
    for (std::uint32_t i = 0; i < segments.size(); ++i) {
      auto item = std::make_unique<SegmentDouble>();
      item->segment = segments[i];
      item->faults = &faults;
      item->index = i;
      segmenter.tokens.items.push_back(std::move(item));
    }
  }
};

TEST(SelectableWords, TheSegmenterForTheLanguageCutsTheWholeText) {
  const std::u16string text = u"Hello, wide world";
  // The spaces at 6 and 11 belong to no token: {7, 4} covers "wide" and {12, 5} ends at 17, the
  // length of the text.
  FactoryDouble factory(L"en-US", {{0, 5}, {5, 1}, {7, 4}, {12, 5}}, Faults{"", false, 0});
  auto words = segment_words_with(factory, text, "en-US");
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(factory.asked_language, u"en-US");
  EXPECT_EQ(factory.segmenter.given_text, text);
  EXPECT_EQ(words->resolved_language, "en-US");
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
      {0, 5}, {5, 1}, {7, 4}, {12, 5}};
  ASSERT_EQ(words->tokens.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(words->tokens[i].start, want[i].first) << i;
    EXPECT_EQ(words->tokens[i].length, want[i].second) << i;
  }
}

TEST(SelectableWords, TheSystemsSegmentsAndLanguageArePassedOnAsGiven) {
  // Ordering and bounds are the caller's to judge: an overlapping or
  // overlong token, and a neutral resolution, come back unchanged.
  FactoryDouble factory(L"und", {{4, 2}, {1, 9}, {0xFFFFFFF0u, 0x20}}, Faults{"", false, 0});
  auto words = segment_words_with(factory, u"abc def", "und");
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(factory.asked_language, u"und");
  EXPECT_EQ(words->resolved_language, "und");
  ASSERT_EQ(words->tokens.size(), 3u);
  EXPECT_EQ(words->tokens[1].start, 1u);
  // Start plus length passes 32 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10. The two parts are
  // checked apart, to show that neither has been clamped or adjusted.
  EXPECT_EQ(words->tokens[2].start, 0xFFFFFFF0u);
  EXPECT_EQ(words->tokens[2].length, 0x20u);
  FactoryDouble empty(L"ja", {}, Faults{"", false, 0});
  auto none = segment_words_with(empty, u"", "ja");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->tokens.empty());
}

TEST(SelectableWords, AnyFailingCallEndsTheSegmentationWithItsHresult) {
  struct Case {
    Faults faults;
    HResult want;
  };
  const HResult fail = static_cast<HResult>(segmenter_call_failure);
  // A call that reports S_OK without an object has no failing HRESULT to pass on, so e_pointer is
  // expected there; the other cases expect the double's own code.
  const Case cases[] = {
      {{"CreateWithLanguage", false, 0}, fail},
      {{"CreateWithLanguage", true, 0}, hresult::e_pointer},
      {{"ResolvedLanguage", false, 0}, fail},
      {{"GetTokens", false, 0}, fail},
      {{"GetTokens", true, 0}, hresult::e_pointer},
      {{"Size", false, 0}, fail},
      {{"GetAt", false, 1}, fail},
      {{"GetAt", true, 0}, hresult::e_pointer},
      {{"SourceTextSegment", false, 1}, fail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.call + (c.faults.without_object ? " without an object" : ""));
    // Built anew for each case, with two segments so that item 1 exists and its faults come after
    // a good item 0.
    FactoryDouble factory(L"de", {{0, 4}, {5, 4}}, c.faults);
    auto words = segment_words_with(factory, u"eins zwei", "de");
    ASSERT_FALSE(words);
    EXPECT_EQ(words.error(), c.want);
  }
}

}  // namespace
}  // namespace platform::windows
