#include "src/application_window_runtime/window_readiness.h"

#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace readiness = velquist_lib::commands::window_readiness;

// Puts the label's page at the generation, as its page loads would.
void load_pages(awr::ApplicationWindowRuntime& runtime, const char* label, int loads) {
  auto state = runtime.main_renderer_interaction_state(label);
  for (int i = 0; i < loads; ++i)
    ASSERT_TRUE(awr::begin_window_bootstrap(*state, "token", "http://velquist.localhost/"));
}

TEST(WindowReadiness, InteractiveReportsAnswerOrRefuseByLabelAndGeneration) {
  struct Case {
    const char* label;
    std::uint64_t reported;
    const char* error_code;  // null: accepted
  };
  const Case cases[] = {
      {"main", 3, nullptr},
      {"ocr", 3, nullptr},
      {"main", 2, "window_bootstrap_navigation_superseded"},
      {"main", 4, "window_bootstrap_navigation_superseded"},
      {"<screenshot-overlay>", 3, "window_bootstrap_interaction_unsupported"},
      {"<ocr-highlight>", 3, "window_bootstrap_interaction_unsupported"},
      {"settings", 3, "window_bootstrap_interaction_unsupported"},
  };
  for (const auto& c : cases) {
    awr::ApplicationWindowRuntime runtime("");
    for (const char* label : {"main", "ocr"}) load_pages(runtime, label, 3);
    auto reply = readiness::report_window_interactive_ready(runtime, c.label, c.reported);
    if (c.error_code == nullptr) {
      ASSERT_TRUE(reply) << c.label << " " << reply.error().dump();
      EXPECT_EQ(*reply,
                (core::Json{{"windowLabel", c.label}, {"navigationGeneration", c.reported}}));
      auto state = awr::snapshot_bootstrap_interaction_state(
          *runtime.main_renderer_interaction_state(c.label));
      EXPECT_FALSE(state->bootstrapping) << c.label;
    } else {
      ASSERT_FALSE(reply) << c.label;
      EXPECT_EQ(reply.error(), (core::Json{{"code", c.error_code},
                                           {"windowLabel", c.label},
                                           {"navigationGeneration", c.reported}}));
      if (auto state = runtime.main_renderer_interaction_state(c.label)) {
        EXPECT_TRUE(awr::snapshot_bootstrap_interaction_state(*state)->bootstrapping)
            << "unchanged";
      }
    }
  }
}

TEST(WindowReadiness, ReceiverReadyNeedsAConsumerWindowThatIsInteractive) {
  awr::ApplicationWindowRuntime runtime("");
  for (const char* label : {"main", "ocr", "translation"}) load_pages(runtime, label, 1);
  auto code_of = [](const auto& reply) {
    return reply ? std::string() : reply.error().at("code").template get<std::string>();
  };

  EXPECT_EQ(code_of(readiness::report_runtime_projection_receiver_ready(runtime, "main", 1)),
            "runtime_projection_receiver_unsupported");
  EXPECT_EQ(code_of(readiness::report_runtime_projection_receiver_ready(
                runtime, "region-translation-toolbar", 1)),
            "runtime_projection_receiver_unsupported");
  EXPECT_EQ(code_of(readiness::report_runtime_projection_receiver_ready(runtime, "ocr", 1)),
            "runtime_projection_receiver_not_interactive");
  ASSERT_TRUE(readiness::report_window_interactive_ready(runtime, "ocr", 1));
  auto ready = readiness::report_runtime_projection_receiver_ready(runtime, "ocr", 1);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, (core::Json{{"windowLabel", "ocr"}, {"navigationGeneration", 1}}));
  EXPECT_TRUE(
      awr::snapshot_bootstrap_interaction_state(*runtime.main_renderer_interaction_state("ocr"))
          ->projection_receiver_ready);

  // A new page starts over: bootstrapping, not a receiver, old reports refused.
  load_pages(runtime, "ocr", 1);
  EXPECT_FALSE(
      awr::snapshot_bootstrap_interaction_state(*runtime.main_renderer_interaction_state("ocr"))
          ->projection_receiver_ready);
  EXPECT_EQ(code_of(readiness::report_window_interactive_ready(runtime, "ocr", 1)),
            "window_bootstrap_navigation_superseded");
  EXPECT_EQ(code_of(readiness::report_runtime_projection_receiver_ready(runtime, "ocr", 2)),
            "runtime_projection_receiver_not_interactive");
}

// The staged windows' readiness reports are tested with their lifecycle
// (tests/window_behaviour/secondary_window_test.cpp).

}  // namespace
