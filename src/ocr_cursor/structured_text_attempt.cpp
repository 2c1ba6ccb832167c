#include "src/ocr_cursor/structured_text_attempt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "src/core/utf.h"
#include "src/ocr_cursor/cursor_ocr_job.h"
#include "src/ocr_cursor/selection_geometry_check.h"
#include "src/ocr_cursor/uia_range_span_geometry.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/ocr_geometry/spatial_text_layout.h"
#include "src/ocr_geometry/text_spans.h"
#include "src/platform/text_segmentation.h"
#include "src/platform/windowing.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;
using ocr_geometry::TextGranularity;
using ocr_geometry::TextSpan;
using ocr_geometry::WordBoundarySource;

constexpr std::size_t max_chain = 33;
constexpr std::int32_t max_text_utf16 = 8192;

StructuredOutcome failed(CursorOcrFailureCode code) {
  return CursorTextOutcome{OutcomeFailed{code, std::nullopt}};
}
StructuredOutcome not_applicable(NotApplicableReason reason) {
  return StructuredNotApplicable{reason};
}
StructuredOutcome no_text() {
  return CursorTextOutcome{OutcomeNoText{std::nullopt}};
}

void set_stage(std::atomic<std::uint8_t>& cell, StructuredAttemptStage stage) {
  cell.store(static_cast<std::uint8_t>(stage));
}

enum class Tri { yes, no, unknown };
enum class WindowMatch { none, same, other };

struct ChainElementFacts {
  Tri process_match = Tri::unknown;
  WindowMatch window_match = WindowMatch::none;
  Tri on_screen = Tri::unknown;
  bool has_text_pattern = false;
  Tri contains_point = Tri::unknown;
};

ChainElementFacts collect_chain_facts(platform::UiaElement& element,
                                      const ObservedCursorTarget& target, platform::Point point) {
  ChainElementFacts facts;
  if (auto pid = element.current_process_id())
    facts.process_match = *pid == target.process_id ? Tri::yes : Tri::no;
  if (auto handle = element.current_native_window_handle(); handle && *handle) {
    facts.window_match = platform::get_ancestor(*handle, platform::ga::root) == target.root_window
                             ? WindowMatch::same
                             : WindowMatch::other;
  }
  if (auto offscreen = element.current_is_offscreen())
    facts.on_screen = *offscreen ? Tri::no : Tri::yes;
  if (auto rect = element.current_bounding_rectangle();
      rect && rect->right > rect->left && rect->bottom > rect->top) {
    const double left = rect->left, top = rect->top;
    const double width = double(rect->right) - rect->left;
    const double height = double(rect->bottom) - rect->top;
    const double x = point.x, y = point.y;
    facts.contains_point =
        left <= x && x <= left + width && top <= y && y <= top + height ? Tri::yes : Tri::no;
  }
  auto pattern = element.text_pattern();
  facts.has_text_pattern = pattern && *pattern;
  if (!facts.has_text_pattern) {
    auto second = element.text_pattern2();
    facts.has_text_pattern = second && *second;
  }
  return facts;
}

bool is_non_text_object_range(platform::UiaTextRange& point_range) {
  auto cloned = point_range.clone();
  if (!cloned || !*cloned) return false;
  platform::UiaTextRange& chars = **cloned;
  if (!chars.expand_to_enclosing_unit(platform::UiaTextUnit::character)) return false;
  auto element = chars.get_enclosing_element();
  if (!element || !*element) return false;
  auto type = (*element)->current_control_type();
  constexpr std::array<std::int32_t, 4> object_types{50006, 50025, 50026, 50033};
  if (!type || std::find(object_types.begin(), object_types.end(), *type) == object_types.end())
    return false;
  std::optional<std::vector<PhysicalRect>> rects = read_range_bounding_rectangles(chars);
  if (!rects || rects->size() != 1) return false;
  auto bounds = (*element)->current_bounding_rectangle();
  if (!bounds) return false;
  const double left = bounds->left, top = bounds->top;
  const double width = double(bounds->right) - bounds->left;
  const double height = double(bounds->bottom) - bounds->top;
  if (!(width > 0) || !(height > 0)) return false;
  const PhysicalRect& r = rects->front();
  return std::abs(r.left - left) <= 1 && std::abs(r.top - top) <= 1 &&
         std::abs((r.left + r.width) - (left + width)) <= 1 &&
         std::abs((r.top + r.height) - (top + height)) <= 1;
}

enum class AnchorError { no_text_range, provider };

core::Result<std::uint64_t, AnchorError> measure_anchor_offset(platform::UiaTextRange& paragraph,
                                                               platform::UiaTextRange& point_range,
                                                               std::uint64_t paragraph_length) {
  using platform::UiaTextEndpoint;
  auto a = paragraph.compare_endpoints(UiaTextEndpoint::start, point_range, UiaTextEndpoint::start);
  auto b = paragraph.compare_endpoints(UiaTextEndpoint::end, point_range, UiaTextEndpoint::start);
  if (!a || !b) return core::fail(AnchorError::no_text_range);
  if (!(*a <= 0 && *b > 0)) return core::fail(AnchorError::no_text_range);
  auto prefix = paragraph.clone();
  if (!prefix || !*prefix) return core::fail(AnchorError::provider);
  if (!(*prefix)->move_endpoint_by_range(UiaTextEndpoint::end, point_range, UiaTextEndpoint::start))
    return core::fail(AnchorError::no_text_range);
  auto text = (*prefix)->get_text(max_text_utf16 + 1);
  if (!text) return core::fail(AnchorError::provider);
  const std::uint64_t n = core::utf16_length(*text);
  if (n >= paragraph_length) return core::fail(AnchorError::no_text_range);
  return n;
}

// A locale tag that is plausibly BCP 47: letters, digits and hyphens, a
// language subtag of 2 to 8 letters first.
bool plausible_language_tag(std::string_view tag) {
  if (tag.empty()) return false;
  std::size_t language = 0;
  while (language < tag.size() && std::isalpha(static_cast<unsigned char>(tag[language])))
    ++language;
  if (language < 2 || language > 8) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

struct TextLocale {
  std::optional<std::string> tag;  // present only when valid
  std::string_view status = "missing";
};

TextLocale read_text_locale_at_range(platform::UiaTextRange& point_range) {
  auto value = point_range.get_culture_attribute();
  if (!value) return TextLocale{std::nullopt, "missing"};
  switch (value->kind) {
    case platform::UiaCultureValue::Kind::not_supported:
      return TextLocale{std::nullopt, "unsupported"};
    case platform::UiaCultureValue::Kind::mixed:
      return TextLocale{std::nullopt, "mixed"};
    case platform::UiaCultureValue::Kind::other:
      return TextLocale{std::nullopt, "invalid"};
    case platform::UiaCultureValue::Kind::lcid:
      break;
  }
  if (value->lcid < 0) return TextLocale{std::nullopt, "invalid"};
  std::optional<std::string> name =
      platform::lcid_to_locale_name(static_cast<std::uint32_t>(value->lcid));
  if (!name || !plausible_language_tag(*name)) return TextLocale{std::nullopt, "invalid"};
  return TextLocale{std::move(name), "valid"};
}

struct ProviderWord {
  std::string text;
  TextSpan span;
  std::shared_ptr<platform::UiaTextRange> range;
  bool degenerate = false;
};

std::u16string trim_white(std::u16string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && ocr_geometry::is_unicode_white_space(text[first])) ++first;
  while (last > first && ocr_geometry::is_unicode_white_space(text[last - 1])) --last;
  return std::u16string(text.substr(first, last - first));
}

std::optional<ProviderWord> read_provider_word(platform::UiaTextRange& point_range,
                                               platform::UiaTextRange& paragraph,
                                               const std::optional<std::string>& locale) {
  using platform::UiaTextEndpoint;
  auto w = point_range.clone();
  if (!w || !*w) return std::nullopt;
  if (!(*w)->expand_to_enclosing_unit(platform::UiaTextUnit::word)) return std::nullopt;
  auto starts = paragraph.compare_endpoints(UiaTextEndpoint::start, **w, UiaTextEndpoint::start);
  auto ends = paragraph.compare_endpoints(UiaTextEndpoint::end, **w, UiaTextEndpoint::end);
  if (!starts || !ends || *starts > 0 || *ends < 0) return std::nullopt;
  auto text = (*w)->get_text(max_text_utf16 + 1);
  if (!text) return std::nullopt;
  const std::u16string text16 = core::utf8_to_utf16(*text);
  if (text16.empty() || text16.size() > std::size_t(max_text_utf16)) return std::nullopt;
  const ocr_geometry::SelectableWordSegmentation words =
      ocr_geometry::segment_selectable_words(*text, locale);
  if (words.kind == ocr_geometry::SystemWordBoundary::unavailable) return std::nullopt;
  std::optional<TextSpan> found;
  for (const ocr_geometry::Utf16Range& token : words.tokens) {
    std::optional<TextSpan> span =
        ocr_geometry::word_span_in_utf16_range(text16, token.start, token.end);
    if (!span) continue;
    if (found) return std::nullopt;  // more than one word
    found = std::move(span);
  }
  if (!found || core::utf8_to_utf16(found->text) != trim_white(text16)) return std::nullopt;
  ProviderWord out{*text, std::move(*found), *w, false};
  auto whole = (*w)->compare(paragraph);
  out.degenerate = whole && *whole;
  if (!out.degenerate) {
    auto line = point_range.clone();
    if (line && *line && (*line)->expand_to_enclosing_unit(platform::UiaTextUnit::line)) {
      auto same = (*w)->compare(**line);
      out.degenerate = same && *same;
    }
  }
  return out;
}

std::size_t scalars(std::string_view text) {
  const std::u16string units = core::utf8_to_utf16(text);
  std::size_t n = 0;
  for (char16_t u : units)
    if (u < 0xDC00 || u > 0xDFFF) ++n;
  return n;
}

enum class SelectionMode { provider_first, segmenter_only, ambiguous };

SelectionMode choose_word_selection_mode(const std::optional<TextSpan>& segmenter_word,
                                         const ProviderWord& provider) {
  if (provider.degenerate) return SelectionMode::segmenter_only;
  if (segmenter_word && scalars(provider.span.text) == 1 && scalars(segmenter_word->text) > 1 &&
      segmenter_word->text.find(provider.span.text) != std::string::npos)
    return SelectionMode::ambiguous;
  return SelectionMode::provider_first;
}

}  // namespace

std::string_view structured_attempt_stage_text(std::uint8_t stage) {
  constexpr std::array<std::string_view, 13> names{
      "queued",       "automation",     "point_element", "text_pattern", "range_from_point",
      "object_range", "container_text", "anchor",        "locale",       "provider_word",
      "selections",   "stale_check",    "complete"};
  return stage < names.size() ? names[stage] : names[0];
}

StructuredOutcome attempt_structured_text_at_cursor(const StructuredAttemptInput& input,
                                                    Clock::time_point deadline,
                                                    std::atomic<std::uint8_t>& stage,
                                                    AutomationSlot& slot) {
  using Stage = StructuredAttemptStage;
  if (Clock::now() >= deadline) return failed(CursorOcrFailureCode::structured_timed_out);
  set_stage(stage, Stage::automation);
  if (!slot.automation) {
    const platform::HResult joined = platform::co_initialize_ex(platform::coinit::multithreaded);
    if (joined < 0) return failed(CursorOcrFailureCode::structured_failed);
    auto made = platform::create_uia_automation();
    if (!made || !*made) return failed(CursorOcrFailureCode::structured_failed);
    slot.automation = std::move(*made);
  }
  platform::UiaAutomation& automation = *slot.automation;
  {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const std::uint32_t ms =
        left.count() <= 0 ? 1u : static_cast<std::uint32_t>(std::min<long long>(left.count(), 100));
    (void)automation.set_request_timeouts(ms);  // a missing or refused setting is no failure
  }

  set_stage(stage, Stage::point_element);
  const platform::Point point = input.cursor_physical;
  const std::optional<ObservedCursorTarget> target = observe_cursor_target(point);
  if (!target) return no_text();

  auto at_point = automation.element_from_point(point);
  if (!at_point || !*at_point) return failed(CursorOcrFailureCode::structured_failed);
  std::vector<std::shared_ptr<platform::UiaElement>> chain{*at_point};
  while (chain.size() < max_chain) {
    auto parent = automation.get_parent_element(*chain.back());
    if (!parent || !*parent) break;
    chain.push_back(*parent);
  }
  std::vector<ChainElementFacts> facts;
  for (const auto& element : chain) facts.push_back(collect_chain_facts(*element, *target, point));
  if (std::none_of(facts.begin(), facts.end(),
                   [](const ChainElementFacts& f) { return f.window_match == WindowMatch::same; }))
    return failed(CursorOcrFailureCode::structured_failed);
  std::shared_ptr<platform::UiaElement> text_element;
  for (std::size_t i = 0; i < chain.size() && !text_element; ++i) {
    const ChainElementFacts& f = facts[i];
    if (f.process_match == Tri::yes && f.window_match != WindowMatch::other &&
        f.on_screen == Tri::yes && f.contains_point == Tri::yes && f.has_text_pattern)
      text_element = chain[i];
  }
  if (!text_element) return not_applicable(NotApplicableReason::no_text_range);
  if (Clock::now() >= deadline) return failed(CursorOcrFailureCode::structured_timed_out);

  set_stage(stage, Stage::text_pattern);
  std::shared_ptr<platform::UiaTextPattern> pattern;
  if (auto first = text_element->text_pattern(); first && *first) pattern = *first;
  if (!pattern)
    if (auto second = text_element->text_pattern2(); second && *second) pattern = *second;
  if (!pattern) return not_applicable(NotApplicableReason::no_text_range);

  set_stage(stage, Stage::range_from_point);
  auto point_range_read = pattern->range_from_point(point);
  if (!point_range_read || !*point_range_read)
    return not_applicable(NotApplicableReason::no_text_range);
  platform::UiaTextRange& point_range = **point_range_read;

  set_stage(stage, Stage::object_range);
  if (is_non_text_object_range(point_range))
    return not_applicable(NotApplicableReason::non_text_object_range);

  set_stage(stage, Stage::container_text);
  auto paragraph_read = point_range.clone();
  if (!paragraph_read || !*paragraph_read) return failed(CursorOcrFailureCode::structured_failed);
  platform::UiaTextRange& paragraph = **paragraph_read;
  if (!paragraph.expand_to_enclosing_unit(platform::UiaTextUnit::paragraph))
    return not_applicable(NotApplicableReason::no_text_range);
  auto paragraph_text = paragraph.get_text(max_text_utf16 + 1);
  if (!paragraph_text) return failed(CursorOcrFailureCode::structured_failed);
  const std::u16string paragraph16 = core::utf8_to_utf16(*paragraph_text);
  if (paragraph16.empty() || paragraph16.size() > std::size_t(max_text_utf16))
    return not_applicable(NotApplicableReason::no_text_range);

  set_stage(stage, Stage::anchor);
  auto anchor = measure_anchor_offset(paragraph, point_range, paragraph16.size());
  if (!anchor) {
    return anchor.error() == AnchorError::no_text_range
               ? not_applicable(NotApplicableReason::no_text_range)
               : failed(CursorOcrFailureCode::structured_failed);
  }

  set_stage(stage, Stage::locale);
  const TextLocale locale = read_text_locale_at_range(point_range);

  // Selection: the word (provider's or segmenter's) and the sentence around the anchor.
  WordBoundarySource word_source = WordBoundarySource::none;
  std::optional<TextSpan> word_span;
  ocr_geometry::SelectableWordSegmentation segmentation;
  if (input.granularity == TextGranularity::word) {
    segmentation = ocr_geometry::segment_selectable_words(*paragraph_text, locale.tag);
    ocr_geometry::WordSpanAtOffset picked =
        ocr_geometry::select_word_span_at_utf16_offset(paragraph16, *anchor, segmentation);
    word_span = std::move(picked.span);
    word_source = picked.source;
  }
  const ocr_geometry::SentenceSpanSelection sentence =
      ocr_geometry::select_sentence_span_at_utf16_offset(paragraph16, *anchor, locale.tag);

  set_stage(stage, Stage::provider_word);
  std::optional<ProviderWord> provider;
  SelectionMode mode = SelectionMode::segmenter_only;
  if (input.granularity == TextGranularity::word) {
    provider = read_provider_word(point_range, paragraph, locale.tag);
    if (provider) mode = choose_word_selection_mode(word_span, *provider);
  }

  set_stage(stage, Stage::selections);
  const RangeSpanInput span_input{&input.topology, point};
  std::optional<CursorTextGeometry> word_geometry;
  if (mode == SelectionMode::ambiguous)
    return not_applicable(NotApplicableReason::selection_unavailable);
  if (mode == SelectionMode::provider_first) {
    auto built = build_range_span_geometry(*provider->range, provider->text, provider->span,
                                           span_input, WordBoundarySource::provider_word);
    if (built) word_geometry = std::move(*built);
  }
  if (!word_geometry && word_span && word_source != WordBoundarySource::none) {
    auto built =
        build_range_span_geometry(paragraph, *paragraph_text, *word_span, span_input, word_source);
    if (built) word_geometry = std::move(*built);
  }
  if (input.granularity == TextGranularity::word && !word_geometry)
    return not_applicable(NotApplicableReason::selection_unavailable);

  std::optional<CursorTextGeometry> sentence_geometry;
  if (sentence.span) {
    auto built = build_range_span_geometry(paragraph, *paragraph_text, *sentence.span, span_input,
                                           WordBoundarySource::unicode_segmenter);
    if (built) {
      sentence_geometry = std::move(*built);
    } else if (input.granularity == TextGranularity::sentence) {
      switch (built.error()) {
        case RangeSpanGeometryError::point_outside:
          return no_text();
        case RangeSpanGeometryError::mismatch:
          return not_applicable(NotApplicableReason::no_text_range);
        case RangeSpanGeometryError::provider_failure:
          return failed(CursorOcrFailureCode::structured_failed);
      }
    }
  } else if (input.granularity == TextGranularity::sentence) {
    return not_applicable(NotApplicableReason::selection_unavailable);
  }

  if (Clock::now() >= deadline) return failed(CursorOcrFailureCode::structured_timed_out);
  set_stage(stage, Stage::stale_check);
  const std::optional<ObservedCursorTarget> again = observe_cursor_target(point);
  if (!again || again->root_window != target->root_window ||
      again->process_id != target->process_id)
    return StructuredStaleTarget{};

  CursorOcrHit hit;
  hit.source = CursorOcrHitSource::structured_accessibility;
  hit.target.id =
      ocr_geometry::format_cursor_target_identity(target->process_id, target->root_window);
  hit.anchor = input.anchor;
  hit.selections.word = std::move(word_geometry);
  hit.selections.sentence = std::move(sentence_geometry);
  CursorOcrTextDiagnostics& d = hit.text_diagnostics;
  if (hit.selections.word)
    d.selected_word_utf16_length = core::utf16_length(hit.selections.word->recognized_text);
  if (sentence.span) d.selected_sentence_utf16_length = sentence.span->length_utf16;
  d.locale = locale.tag;
  if (!locale.tag) d.absent_locale_status = locale.status;
  d.locale_source = "accessibility";
  d.container_utf16_length = paragraph16.size();
  d.anchor_utf16 = *anchor;
  d.word_boundary_count = segmentation.tokens.size();
  d.sentence_boundary_count = sentence.sentence_count;
  d.boundary_source =
      hit.selections.word
          ? (mode == SelectionMode::provider_first && provider &&
                     hit.selections.word->boundary == BoundaryFidelity::provider_range
                 ? std::string_view("provider_word")
                 : ocr_geometry::word_boundary_source_text(word_source))
          : std::string_view("none");
  d.system_word_boundary = ocr_geometry::system_word_boundary_text(segmentation.kind);
  set_stage(stage, Stage::complete);
  if (!validate_cursor_text_hit(hit)) return failed(CursorOcrFailureCode::invalid_evidence);
  return CursorTextOutcome{OutcomeHit{std::move(hit)}};
}

}  // namespace velquist_lib::ocr_cursor
