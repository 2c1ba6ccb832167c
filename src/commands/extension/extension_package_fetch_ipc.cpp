#include "src/commands/extension/extension_package_fetch_ipc.h"

#include <optional>
#include <string>

#include "src/extension_packages/package_fetch.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::extension::extension_package_fetch {

namespace {

struct FetchContext {
  shell::App& app;
  ExtensionStorageContext& storage;
};

struct FetchArgs {
  std::string download_url;
  std::optional<std::string> sha256;
};
shell::ArgStatus read_args(const shell::ArgReader& in, FetchArgs& args) {
  return in.read({{"downloadUrl", args.download_url}, {"sha256", args.sha256}});
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<FetchContext>("extension_package_fetch")
      .resolved_by([](shell::App& app) -> core::Result<FetchContext> {
        return FetchContext{.app = app,
                            .storage = *TRY(shell::registered<ExtensionStorageContext>(app))};
      })
      .row<FetchArgs>("extension_fetch_to_temp", shell::RunsOn::blocking_pool,
                      [](FetchContext& context, FetchArgs args) {
                        shell::App& app = context.app;
                        // A window that misses an event loses only its progress bar.
                        const auto progress = [&app](const core::Json& payload) {
                          (void)app.emit("extension:install-progress", payload);
                        };
                        return extension_fetch_to_temp(context.storage, args.download_url,
                                                       args.sha256, progress);
                      })
      .done();
}

}  // namespace velquist_lib::commands::extension::extension_package_fetch
