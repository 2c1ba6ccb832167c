// The declared Windows.Data.Text segmenter interfaces against the checked-in
// list of their ids and vtable slots (text_segmenter_interfaces.txt, which
// names the sources each was checked against).
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/windows/text_segmenter_com.h"
#include "tests/platform/windows_backend/interface_table.h"

namespace {

namespace ts = platform::windows::text_segmenter_com;

using interface_table::DeclaredWithMethods;
using interface_table::iid_text;
using interface_table::slot_of;
using interface_table::SlotAfter;

// Builds a table of what the compiler really laid out for three segmenter interfaces and hands it
// to expect_as_listed for comparison with the text list. declared_segmenter makes one row from an
// interface type: its id as text, its slot count and its methods keyed by slot. Slots are taken
// from member pointers, so moving a declaration in the header changes the row by itself, while the
// published names are typed in by hand.
template <class Interface>
DeclaredWithMethods declared_segmenter(std::string name, const GUID& iid,
                                       std::vector<std::pair<std::size_t, std::string>> methods) {
  return {std::move(name), iid_text(iid), slot_of(&SlotAfter<Interface>::after_last_slot),
          std::map<std::size_t, std::string>(methods.begin(), methods.end())};
}

// The published name is spelt out since the declared one differs, as get_tokens does from
// GetTokens.
#define VQ_SEGMENTER_SLOT(owner, method, published) \
  std::pair<std::size_t, std::string> {             \
    slot_of(&owner::method), published              \
  }

TEST(TextSegmenterInterfaceTable, EachDeclaredInterfaceHasItsListedIdSlotsAndMethods) {
  const std::vector<DeclaredWithMethods> declared = {
      declared_segmenter<ts::SelectableWordsSegmenterFactory>(
          "ISelectableWordsSegmenterFactory", ts::iid_selectable_words_segmenter_factory,
          {VQ_SEGMENTER_SLOT(ts::SelectableWordsSegmenterFactory, create_with_language,
                             "CreateWithLanguage")}),
      declared_segmenter<ts::SelectableWordsSegmenter>(
          "ISelectableWordsSegmenter", ts::iid_selectable_words_segmenter,
          {VQ_SEGMENTER_SLOT(ts::SelectableWordsSegmenter, get_resolved_language,
                             "get_ResolvedLanguage"),
           VQ_SEGMENTER_SLOT(ts::SelectableWordsSegmenter, get_token_at, "GetTokenAt"),
           VQ_SEGMENTER_SLOT(ts::SelectableWordsSegmenter, get_tokens, "GetTokens")}),
      declared_segmenter<ts::SelectableWordSegment>(
          "ISelectableWordSegment", ts::iid_selectable_word_segment,
          {VQ_SEGMENTER_SLOT(ts::SelectableWordSegment, get_text, "get_Text"),
           VQ_SEGMENTER_SLOT(ts::SelectableWordSegment, get_source_text_segment,
                             "get_SourceTextSegment")}),
  };
  // IInspectable takes slots 0 to 5, so own methods start at 6: the segmenter's three sit at 6, 7
  // and 8 and its slot count is 9.
  interface_table::expect_as_listed("text_segmenter_interfaces.txt", declared, 6);
}

#undef VQ_SEGMENTER_SLOT

}  // namespace
