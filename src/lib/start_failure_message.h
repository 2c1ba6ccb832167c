#pragma once

#include <optional>
#include <string>
#include <string_view>

// A start that ends because the system has no webview runtime the build can
// use tells the person why in a message box before the fatal stop; other
// failed starts end as before, with their fatal report only.
namespace velquist_lib {

struct StartFailureMessage {
  std::string text;
  std::string caption;
};

// The box for a failed application build; nothing unless the build error
// carries the webview port's missing-runtime text.
std::optional<StartFailureMessage> start_failure_message(std::string_view build_error);

// Blocks until the person closes the box. Main thread.
void show_start_failure_message(const StartFailureMessage& message);

}  // namespace velquist_lib
