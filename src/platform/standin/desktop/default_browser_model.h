#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// The user's default web browser as the association of "https" names it:
// its executable and its registered open command, each possibly missing.
struct DefaultBrowserRecord {
  std::optional<std::string> executable;
  std::optional<std::string> command;
};

// Windows 10's own default until the user picks another.
DefaultBrowserRecord model_edge_browser();

// The default browser of the stand-in desktop. Failures come from the fault
// table: "AssocQueryStringW" (an HRESULT), "CreateProcessW" (a last-error code).
class DefaultBrowserModel final : public DesktopModule {
 public:
  explicit DefaultBrowserModel(Desktop& desktop);

  DefaultBrowserRecord record() const;
  void set_record(DefaultBrowserRecord record);

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  DefaultBrowserRecord record_;
};

DefaultBrowserModel& default_browser_model(Desktop& desktop);

// The control channel's form: {"executable"?, "command"?}; a member that is
// absent or null has no association.
DefaultBrowserRecord default_browser_record_from_json(const core::Json& json);
core::Json to_json(const DefaultBrowserRecord& record);

}  // namespace platform::standin
