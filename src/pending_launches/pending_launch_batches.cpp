#include "src/pending_launches/pending_launch_batches.h"

#include <algorithm>

#include "src/core/poison_mutex.h"

namespace velquist_lib::pending_launches {

namespace {

struct OpenedFiles {
  std::vector<OpenedFilesPayload> batches;
  std::uint64_t last_batch_id = 0;
};

core::PoisonMutex<OpenedFiles>& opened_files() {
  static auto* list = new core::PoisonMutex<OpenedFiles>();
  return *list;
}

core::PoisonMutex<std::vector<std::vector<std::string>>>& single_instance_urls() {
  static auto* list = new core::PoisonMutex<std::vector<std::vector<std::string>>>();
  return *list;
}

}  // namespace

std::string_view opened_files_source_text(OpenedFilesSource source) {
  switch (source) {
    case OpenedFilesSource::startup:
      return "startup";
    case OpenedFilesSource::single_instance:
      return "single_instance";
    case OpenedFilesSource::run_event_opened:
      return "run_event_opened";
  }
  return "startup";
}

std::string_view reveal_owner_of(OpenedFilesSource source) {
  return source == OpenedFilesSource::single_instance ? "renderer" : "startup_host";
}

core::Json to_json(const OpenedFilesPayload& payload) {
  core::Json out = core::Json::object();
  out["batchId"] = payload.batch_id;
  out["files"] = payload.files;
  out["revealOwner"] = reveal_owner_of(payload.source);
  out["source"] = opened_files_source_text(payload.source);
  return out;
}

std::optional<OpenedFilesPayload> queue_opened_files(const std::vector<std::string>& paths,
                                                     OpenedFilesSource source) {
  auto list = opened_files().lock();
  if (list.poisoned()) return std::nullopt;
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    const bool pending = std::any_of(
        list->batches.begin(), list->batches.end(), [&path](const OpenedFilesPayload& b) {
          return std::find(b.files.begin(), b.files.end(), path) != b.files.end();
        });
    if (pending || std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    kept.push_back(path);
  }
  if (kept.empty()) return std::nullopt;
  OpenedFilesPayload batch{++list->last_batch_id, std::move(kept), source};
  list->batches.push_back(batch);
  return batch;
}

void queue_single_instance_urls(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  auto list = single_instance_urls().lock();
  if (list.poisoned()) return;
  if (std::find(list->begin(), list->end(), urls) != list->end()) return;
  list->push_back(urls);
}

std::vector<OpenedFilesPayload> take_pending_opened_files() {
  auto list = opened_files().lock();
  if (list.poisoned()) return {};
  return std::exchange(list->batches, {});
}

std::vector<std::vector<std::string>> take_pending_single_instance_urls() {
  auto list = single_instance_urls().lock();
  if (list.poisoned()) return {};
  return std::exchange(*list, {});
}

}  // namespace velquist_lib::pending_launches
