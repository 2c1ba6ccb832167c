#include "src/shell/file_dialogs.h"

#include <future>
#include <memory>
#include <string>
#include <utility>

namespace shell {

namespace {

using DialogAnswer = core::Result<std::optional<std::vector<platform::FileDialogEntry>>>;

// The waiter's answer, given once: the dialog's, or the loop's end when the
// queued task is dropped unrun.
class PendingDialog {
 public:
  ~PendingDialog() {
    if (!settled_) answer_.set_value(core::fail(std::string(main_loop_ended_text)));
  }
  std::future<DialogAnswer> future() { return answer_.get_future(); }
  void settle(DialogAnswer answer) {
    settled_ = true;
    answer_.set_value(std::move(answer));
  }

 private:
  std::promise<DialogAnswer> answer_;
  bool settled_ = false;
};

}  // namespace

DialogAnswer ask_open_file_dialog(App& app, platform::OpenFileDialogRequest request) {
  if (app.is_main_thread()) return platform::show_open_file_dialog(request);
  auto pending = std::make_shared<PendingDialog>();
  std::future<DialogAnswer> answered = pending->future();
  auto shown = app.run_on_main_thread_checked([pending, request = std::move(request)]() mutable {
    pending->settle(platform::show_open_file_dialog(request));
  });
  pending.reset();
  if (!shown) return core::fail(std::move(shown).error());
  return answered.get();
}

}  // namespace shell
