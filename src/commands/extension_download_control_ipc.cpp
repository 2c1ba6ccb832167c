#include "src/commands/extension_download_control_ipc.h"

#include <string>

#include "src/extension_http/download_control.h"

namespace velquist_lib::commands::extension_download_control {

namespace {

namespace net = extension_network;

struct TaskArgs {
  std::string task_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, TaskArgs& args) {
  return in.read({{"taskId", args.task_id}});
}

core::Result<core::Json> request(const TaskArgs& args, net::DownloadControl control) {
  TRY(net::set_download_control(args.task_id, control));
  return core::Json(nullptr);
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<shell::NoContext>("extension_download_control")
      .row<TaskArgs>("extension_pause_data_file_download", shell::RunsOn::runtime,
                     [](shell::NoContext&, TaskArgs args) {
                       return request(args, net::DownloadControl::pause);
                     })
      .row<TaskArgs>("extension_cancel_data_file_download", shell::RunsOn::runtime,
                     [](shell::NoContext&, TaskArgs args) {
                       return request(args, net::DownloadControl::cancel);
                     })
      .done();
}

}  // namespace velquist_lib::commands::extension_download_control
