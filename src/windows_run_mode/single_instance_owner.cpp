#include "src/windows_run_mode/single_instance_owner.h"

#include "src/platform/windowing.h"
#include "src/windows_run_mode/launch_forwarding.h"

namespace velquist_lib::windows_run_mode {

SingleInstanceOwnerState::SingleInstanceOwnerState(OwnerCommandSender owner, TransportRef transport,
                                                   platform::Hwnd window)
    : owner_(std::move(owner)), transport_(std::move(transport)), window_(window) {}

SingleInstanceOwnerState::~SingleInstanceOwnerState() {
  if (window_) (void)platform::post_message(window_, single_instance_message::close, 0, 0);
  owner_.close();
}

namespace {

core::Result<PrimaryParts> set_up_primary(const SingleInstanceInstallOptions& options, OwnerCommandSender owner,
                                          TransportRef transport) {
  SingleInstanceWindowOptions window;
  window.app_identifier = options.app_identifier;
  window.initial_title = options.transition_child
                             ? transition_window_title(options.app_identifier, platform::get_current_process_id())
                             : single_instance_window_title(options.app_identifier);
  window.supervisor_process_id = options.supervisor_process_id;
  window.transport = transport;
  window.queue = options.queue;
  // On an error the owner goes with this frame, and with it the mutex.
  const platform::Hwnd hwnd = TRY(start_single_instance_window(std::move(window)));
  return PrimaryParts{std::move(owner), std::move(transport), hwnd};
}

}  // namespace

core::Result<std::optional<PrimaryParts>> install_windows_single_instance_owner(SingleInstanceInstallOptions options) {
  auto transport = std::make_shared<SingleInstanceTransportState>(options.transition_child ? RouteActivation::none
                                                                                           : RouteActivation::active);
  auto owner = start_single_instance_mutex_owner(single_instance_mutex_name(options.app_identifier),
                                                 options.transition_child, transport);
  if (owner) return std::optional<PrimaryParts>(TRY(set_up_primary(options, std::move(*owner), transport)));
  if (!owner.error().already_exists) return core::fail(owner.error().text);
  if (options.transition_child) return core::fail("transition mutex owner unexpectedly requested initial ownership");
  // [pending: development generation check] Development builds forward as
  // every other build until the supervisor query joins.
  TRY(forward_launch_to_primary(options.app_identifier, options.args, options.cwd));
  return std::optional<PrimaryParts>();
}

}  // namespace velquist_lib::windows_run_mode
