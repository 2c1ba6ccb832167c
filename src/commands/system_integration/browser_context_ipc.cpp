#include "src/commands/system_integration/browser_context_ipc.h"

#include "src/browser_context/browser_context.h"

namespace velquist_lib::commands::system_integration::browser_context {

namespace bc = velquist_lib::browser_context;

shell::CommandFamily command_family() {
  return shell::Family<shell::NoContext>("browser_context")
      .row<shell::NoArgs>("get_browser_context", shell::RunsOn::arrival,
                          [](shell::NoContext&, shell::NoArgs) -> core::Result<core::Json> {
                            return core::Json(bc::get_browser_context());
                          })
      .done();
}

}  // namespace velquist_lib::commands::system_integration::browser_context
