#include "src/shell/file_dialogs.h"

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "src/platform/message_box.h"
#include "src/shell/app.h"

namespace shell {

namespace {

// The waiter's answer, given once: the dialog's, or the loop's end when the
// queued task is dropped unrun.
template <class DialogAnswer>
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

template <class DialogAnswer, class Show>
DialogAnswer on_main_thread(App& app, Show show) {
  if (app.is_main_thread()) return show();
  auto pending = std::make_shared<PendingDialog<DialogAnswer>>();
  std::future<DialogAnswer> answered = pending->future();
  auto shown = app.run_on_main_thread_checked(
      [pending, show = std::move(show)]() mutable { pending->settle(show()); });
  pending.reset();
  if (!shown) return core::fail(std::move(shown).error());
  return answered.get();
}

}  // namespace

core::Result<std::optional<std::vector<platform::FileDialogEntry>>> ask_open_file_dialog(
    App& app, platform::OpenFileDialogRequest request) {
  using Picked = core::Result<std::optional<std::vector<platform::FileDialogEntry>>>;
  return on_main_thread<Picked>(app, [request = std::move(request)]() -> Picked {
    return platform::show_open_file_dialog(request);
  });
}

core::Result<std::optional<std::filesystem::path>> ask_save_file_dialog(
    App& app, platform::SaveFileDialogRequest request) {
  using Picked = core::Result<std::optional<std::filesystem::path>>;
  return on_main_thread<Picked>(app, [request = std::move(request)]() -> Picked {
    return platform::show_save_file_dialog(request);
  });
}

core::Result<std::int32_t> ask_message_dialog(App& app, std::string text, std::string caption,
                                              std::uint32_t style) {
  using Picked = core::Result<std::int32_t>;
  return on_main_thread<Picked>(
      app, [text = std::move(text), caption = std::move(caption), style]() -> Picked {
        auto answer = platform::ask_message_box(text, caption, style);
        if (!answer)
          return core::fail("message dialog failed with error " +
                            std::to_string(answer.error().code));
        return *answer;
      });
}

}  // namespace shell
