#include "src/commands/extension_data_download_ipc.h"

#include <optional>
#include <string>

#include "src/core/json_decode.h"
#include "src/extension_data_download/data_file_download.h"
#include "src/extension_data_download/data_file_preparation.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::extension_data_download {

namespace {

namespace net = extension_network;

struct DownloadContext {
  shell::App& app;
  extension::ExtensionStorageContext& storage;
};

struct DownloadArgs {
  DataFileDownloadRequest request;
  std::optional<std::string> accept;  // not used by the download
};
shell::ArgStatus read_args(const shell::ArgReader& in, DownloadArgs& args) {
  auto& r = args.request;
  return in.read({{"origin", r.instance.origin},
                  {"localId", r.instance.local_id},
                  {"suffix", r.instance.suffix},
                  {"downloadUrl", r.download_url},
                  {"targetPath", r.target_path},
                  {"taskId", r.task_id},
                  {"accept", args.accept},
                  {"sourceFilename", r.source_filename},
                  {"etag", r.etag},
                  {"lastModified", r.last_modified},
                  {"networkAccess", r.network_access}});
}

struct PrepareArgs {
  DataFilePreparationRequest request;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PrepareArgs& args) {
  auto& r = args.request;
  return in.read({{"origin", r.instance.origin},
                  {"localId", r.instance.local_id},
                  {"suffix", r.instance.suffix},
                  {"taskId", r.task_id},
                  {"sourcePath", r.source_path},
                  {"targetPath", r.target_path},
                  {"archive", r.archive},
                  {"accept", r.accept}});
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<DownloadContext>("extension_data_download")
      .resolved_by([](shell::App& app) -> core::Result<DownloadContext> {
        return DownloadContext{
            .app = app,
            .storage = *TRY(shell::registered<extension::ExtensionStorageContext>(app))};
      })
      .row<DownloadArgs>(
          "extension_download_data_file", shell::RunsOn::blocking_pool,
          [](DownloadContext& context, DownloadArgs args) -> core::Result<core::Json, core::Json> {
            shell::App& app = context.app;
            // A window that misses an event loses only its progress bar.
            const auto progress = [&app](const core::Json& payload) {
              (void)app.emit("extension:file-download-progress", payload);
            };
            auto result = run_resumable_data_file_download(context.storage, args.request, progress);
            if (!result) return core::fail(net::serialize_extension_network_error(result.error()));
            return to_json(*result);
          })
      .row<PrepareArgs>(
          "extension_prepare_data_file_download", shell::RunsOn::blocking_pool,
          [](DownloadContext& context, PrepareArgs args) -> core::Result<core::Json, core::Json> {
            auto result = prepare_data_file_download(context.storage, args.request);
            if (!result) return core::fail(net::serialize_extension_network_error(result.error()));
            return to_json(*result);
          })
      .done();
}

}  // namespace velquist_lib::commands::extension_data_download
