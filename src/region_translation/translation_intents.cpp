#include "src/region_translation/translation_intents.h"

#include <array>
#include <utility>

#include "src/selection_capture/selection_text.h"
#include "src/shell/app.h"

namespace velquist_lib::region_translation {

namespace {

using Intent = RegionTranslationIntent;

constexpr std::array<std::pair<Intent, std::string_view>, 13> intent_names{{
    {Intent::activate, "activate"},
    {Intent::pause, "pause"},
    {Intent::resume, "resume"},
    {Intent::reselect, "reselect"},
    {Intent::close, "close"},
    {Intent::toggle_original, "toggleOriginal"},
    {Intent::move_start, "moveStart"},
    {Intent::move_update, "moveUpdate"},
    {Intent::move_commit, "moveCommit"},
    {Intent::select_ocr_service, "selectOcrService"},
    {Intent::select_ocr_language, "selectOcrLanguage"},
    {Intent::select_translation_provider, "selectTranslationProvider"},
    {Intent::select_target_language, "selectTargetLanguage"},
}};

constexpr std::size_t max_session_id_bytes = 160;
constexpr std::size_t max_value_bytes = 512;

}  // namespace

std::string_view intent_name(Intent intent) {
  return intent_names.at(static_cast<std::size_t>(intent)).second;
}

bool is_move_intent(Intent intent) {
  return intent == Intent::move_start || intent == Intent::move_update ||
         intent == Intent::move_commit;
}

bool is_selection_intent(Intent intent) {
  return intent == Intent::select_ocr_service || intent == Intent::select_ocr_language ||
         intent == Intent::select_translation_provider || intent == Intent::select_target_language;
}

core::Result<Intent, core::JsonError> decode_json(const core::Json& json, core::JsonTag<Intent>) {
  return core::decode_json_enum(json, intent_names);
}

core::Result<RegionTranslationToolbarIntentRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationToolbarIntentRequest>) {
  RegionTranslationToolbarIntentRequest request;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationToolbarIntentRequest"},
                               {{"sessionId", request.session_id},
                                {"intent", request.intent},
                                {"value", request.value},
                                {"region", request.region}}));
  return request;
}

core::Json to_json(const RegionTranslationIntentPayload& payload) {
  core::Json out{
      {"sessionId", payload.session_id},
      {"source", payload.source == RegionTranslationIntentSource::toolbar ? "toolbar" : "native"},
      {"intent", intent_name(payload.intent)}};
  if (payload.region) out["region"] = to_json(*payload.region);
  if (payload.value) out["value"] = *payload.value;
  return out;
}

core::Result<RegionTranslationIntentPayload> toolbar_intent_payload(
    RegionTranslationToolbarIntentRequest request) {
  std::string session_id = selection_capture::trim_unicode_whitespace(request.session_id);
  if (session_id.empty() || session_id.size() > max_session_id_bytes)
    return core::fail("region translation session id is invalid");
  if (request.value && request.value->size() > max_value_bytes)
    return core::fail("region translation intent value is too long");
  if (is_move_intent(request.intent) != request.region.has_value())
    return core::fail("region translation move intent region is invalid");
  if (request.region && (request.region->width == 0 || request.region->height == 0))
    return core::fail("region translation move intent region is empty");
  if (is_selection_intent(request.intent) != request.value.has_value())
    return core::fail("region translation selection intent value is invalid");
  if (request.value && selection_capture::trim_unicode_whitespace(*request.value).empty())
    return core::fail("region translation selection intent value is empty");
  return RegionTranslationIntentPayload{std::move(session_id),
                                        RegionTranslationIntentSource::toolbar, request.intent,
                                        request.region, std::move(request.value)};
}

core::Status emit_region_translation_intent(shell::App& app,
                                            const RegionTranslationIntentPayload& payload) {
  return app.emit(region_translation_intent_event, to_json(payload));
}

}  // namespace velquist_lib::region_translation
