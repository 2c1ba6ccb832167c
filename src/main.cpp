// Entry function: the application context is built on its own thread first,
// then the run function decides from the command line what runs.
#include <cstdio>
#include <cstdlib>

#include "src/application_context/context_creation_thread.h"
#include "src/embedded_assets/embedded_asset_table.h"
#include "src/lib/run.h"
#include "src/platform/desktop_control.h"
#include "src/platform/log_console.h"
#include "src/platform/process_heap.h"
#include "src/platform/thread_naming.h"

namespace velquist_lib::embedded_assets {
extern const EmbeddedAssetTableData renderer_embedded_assets;
}

namespace {

velquist_lib::application_context::ApplicationContext create_context_or_exit() {
  using velquist_lib::application_context::ContextCreationFailure;
  auto context = velquist_lib::application_context::create_application_context(
      velquist_lib::embedded_assets::renderer_embedded_assets);
  if (!context) {
    if (context.error().kind == ContextCreationFailure::Kind::thread_unavailable) {
      std::fprintf(stderr, "%s\n", context.error().message.c_str());
    } else {
      std::fputs("generated application context failed during creation\n", stderr);
    }
    std::exit(101);
  }
  return std::move(*context);
}

}  // namespace

int main() {
  // Before any output: a Windows GUI program finds (or is given) its console here.
  (void)platform::open_log_console();
  platform::install_thread_naming();
  platform::return_large_blocks_to_system();
  // A test driving the stand-in desktop from outside; the program runs on without it.
  if (auto control = platform::start_desktop_control_channel(); !control) {
    std::fprintf(stderr, "Vel Quist: the desktop control channel is off: %s\n",
                 control.error().c_str());
  }
  velquist_lib::run(create_context_or_exit());
}
