// Entry function: the application context is built on its own thread first,
// then the command line decides what runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/application_context/context_creation_thread.h"
#include "src/desktop_build_contract/context_inputs.h"
#include "src/embedded_assets/embedded_asset_table.h"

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

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const auto context = create_context_or_exit();
  if (velquist_lib::desktop_build_contract::has_desktop_build_contract_switch(args)) {
    return velquist_lib::desktop_build_contract::run_desktop_build_contract_mode(args, context);
  }
  return 0;
}
