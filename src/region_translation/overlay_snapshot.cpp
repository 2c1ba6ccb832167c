#include "src/region_translation/overlay_snapshot.h"

#include <utility>

namespace velquist_lib::region_translation {

namespace {

using core::JsonPresence;

constexpr std::array<std::pair<RegionTranslationActivity, std::string_view>, 7> activity_names{{
    {RegionTranslationActivity::capturing, "capturing"},
    {RegionTranslationActivity::recognizing, "recognizing"},
    {RegionTranslationActivity::translating, "translating"},
    {RegionTranslationActivity::ready, "ready"},
    {RegionTranslationActivity::empty, "empty"},
    {RegionTranslationActivity::unavailable, "unavailable"},
    {RegionTranslationActivity::failed, "failed"},
}};
constexpr std::array<std::pair<RegionTranslationSessionState, std::string_view>, 2> state_names{{
    {RegionTranslationSessionState::running, "running"},
    {RegionTranslationSessionState::paused, "paused"},
}};
constexpr std::array<std::pair<RegionTranslationTextTone, std::string_view>, 2> tone_names{{
    {RegionTranslationTextTone::light, "light"},
    {RegionTranslationTextTone::dark, "dark"},
}};

}  // namespace

core::Result<RegionTranslationMonitor, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationMonitor>) {
  RegionTranslationMonitor monitor;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationMonitor"},
                               {{"id", monitor.id},
                                {"bounds", monitor.bounds},
                                {"workArea", monitor.work_area},
                                {"isPrimary", monitor.is_primary},
                                {"dpi", monitor.dpi}}));
  return monitor;
}

core::Result<RegionTranslationActivity, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationActivity>) {
  return core::decode_json_enum(json, activity_names);
}

core::Result<RegionTranslationSessionState, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationSessionState>) {
  return core::decode_json_enum(json, state_names);
}

core::Result<RegionTranslationTextTone, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationTextTone>) {
  return core::decode_json_enum(json, tone_names);
}

core::Result<RegionTranslationBlockAppearance, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationBlockAppearance>) {
  RegionTranslationBlockAppearance appearance;
  TRY(core::decode_json_record(
      json, {.name = "RegionTranslationBlockAppearance"},
      {{"background", appearance.background}, {"textTone", appearance.text_tone}}));
  return appearance;
}

core::Result<RegionTranslationSourceFrame, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationSourceFrame>) {
  RegionTranslationSourceFrame frame;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationSourceFrame"},
                               {{"id", frame.id}, {"image", frame.image}}));
  return frame;
}

core::Result<RegionTranslationOverlayBlock, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationOverlayBlock>) {
  RegionTranslationOverlayBlock block;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationOverlayBlock"},
                               {{"id", block.id},
                                {"text", block.text},
                                {"sourceText", block.source_text},
                                {"textLocations", block.text_locations, JsonPresence::defaulted},
                                {"rect", block.rect},
                                {"appearance", block.appearance},
                                {"sourceFrame", block.source_frame}}));
  return block;
}

core::Result<RegionTranslationOverlaySession, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationOverlaySession>) {
  RegionTranslationOverlaySession session;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationOverlaySession"},
                               {{"sessionId", session.session_id},
                                {"monitorId", session.monitor_id},
                                {"region", session.region},
                                {"revision", session.revision},
                                {"activity", session.activity},
                                {"state", session.state},
                                {"showOriginal", session.show_original, JsonPresence::defaulted},
                                {"blocks", session.blocks}}));
  return session;
}

core::Result<RegionTranslationOverlaySnapshot, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationOverlaySnapshot>) {
  RegionTranslationOverlaySnapshot snapshot;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationOverlaySnapshot"},
                               {{"activeSessionId", snapshot.active_session_id},
                                {"activeSessionIds", snapshot.active_session_ids},
                                {"monitors", snapshot.monitors},
                                {"sessions", snapshot.sessions}}));
  return snapshot;
}

core::Json to_json(const RegionTranslationMonitor& monitor) {
  return core::Json{{"id", monitor.id},
                    {"bounds", to_json(monitor.bounds)},
                    {"workArea", to_json(monitor.work_area)},
                    {"isPrimary", monitor.is_primary},
                    {"dpi", monitor.dpi}};
}

core::Json to_json(const RegionTranslationToolbarPlacement& placement) {
  return core::Json{{"sessionId", placement.session_id},
                    {"rect", to_json(placement.rect)},
                    {"dpi", placement.dpi},
                    {"dragThreshold", core::Json{{"x", placement.drag_threshold.x},
                                                 {"y", placement.drag_threshold.y}}}};
}

core::Json to_json(const RegionTranslationOverlayUpdateResult& result) {
  return core::Json{
      {"crowdedSessionIds", result.crowded_session_ids},
      {"toolbarPlacement",
       result.toolbar_placement ? to_json(*result.toolbar_placement) : core::Json(nullptr)}};
}

}  // namespace velquist_lib::region_translation
