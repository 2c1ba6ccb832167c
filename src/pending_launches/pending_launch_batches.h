#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"

// Package files and deep-link URLs that reached the program before the
// renderer could take them: from the start-up command line, and forwarded by
// later launches. Two process-wide lists, each under its own lock, hold them
// until the renderer takes everything in one call.
namespace velquist_lib::pending_launches {

// Where a batch came from; no producer makes `run_event_opened`, but its
// wire text is kept.
enum class OpenedFilesSource : std::uint8_t { startup, single_instance, run_event_opened };

struct OpenedFilesPayload {
  std::uint64_t batch_id = 0;
  std::vector<std::string> files;
  OpenedFilesSource source = OpenedFilesSource::startup;
};

// "startup", "single_instance", "run_event_opened".
std::string_view opened_files_source_text(OpenedFilesSource source);
// Who reveals the main window for the batch: the renderer for a second
// launch's files ("renderer"), the start-up otherwise ("startup_host").
std::string_view reveal_owner_of(OpenedFilesSource source);

// {batchId, files, revealOwner, source}.
core::Json to_json(const OpenedFilesPayload& payload);

// Keeps each path that is neither pending nor earlier in this call; with one
// left, appends a batch under the next id and answers a copy, else nothing.
std::optional<OpenedFilesPayload> queue_opened_files(const std::vector<std::string>& paths,
                                                     OpenedFilesSource source);
// Appends the batch unless it is empty or an equal one is pending.
void queue_single_instance_urls(const std::vector<std::string>& urls);

// Everything pending, oldest first; the lists are left empty.
std::vector<OpenedFilesPayload> take_pending_opened_files();
std::vector<std::vector<std::string>> take_pending_single_instance_urls();

}  // namespace velquist_lib::pending_launches
