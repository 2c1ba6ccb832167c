// The OCR window's state on a running shell: its host state before and after
// a window exists, and the pin kept in the settings store.
#include "src/ocr_window/ocr_window_service.h"

#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/client_kv_store/client_kv_store.h"
#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_kv_store/store_files.h"
#include "src/window_behaviour/native_hosted_webview.h"
#include "src/window_behaviour/ocr_window_flags.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/client_kv_store/kv_test_support.h"
#include "tests/shell/harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace ow = velquist_lib::ocr_window;
namespace kv = velquist_lib::commands::client_kv_store;

struct OcrStateHarness {
  static shell::Builder builder() {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>("");
    builder.manage<velquist_lib::OcrPinned>();
    builder.manage<velquist_lib::OcrAutoHide>();
    cw::manage_window_command_states(builder);
    return builder;
  }
  shell::test::Harness shell{builder(), {}};
  shell::App& app() { return *shell.app; }
};

TEST(OcrWindowHostState, BeforeAnyHostNothingIsThere) {
  OcrStateHarness harness;
  EXPECT_EQ(core::Json(ow::read_ocr_window_host_state(harness.app())).dump(),
            R"({"hostLabel":null,"present":false,"ready":false,"visible":false})");
}

TEST(OcrWindowHostState, ABoundWindowWithoutItsNativeWindowIsPresentButNotReady) {
  OcrStateHarness harness;
  shell::WindowOptions window;
  window.label = "ocr";
  window.visible = false;
  ASSERT_TRUE(harness.app().create_window(window).has_value());
  ASSERT_TRUE(cw::bind_application_window_host(harness.app(), awr::WindowKind::ocr, "ocr"));
  EXPECT_EQ(core::Json(ow::read_ocr_window_host_state(harness.app())).dump(),
            R"({"hostLabel":null,"present":true,"ready":false,"visible":false})");
  auto valid = ow::validate_ocr_window_hwnd(harness.app(), "ocr");
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error(), "the underlying handle is not available");
}

TEST(OcrWindowPin, IsKeptInMemoryAndInTheSettings) {
  OcrStateHarness harness;
  kv_test::TempFolder folder;
  const kv::ClientKvStoreCommandContext settings{
      {velquist_lib::client_kv_store::fixed_config_dir(folder.config()), nullptr, {}}, {}};
  auto& blur = harness.app().state<cw::OcrBlurVersion>().value;
  const std::uint64_t before = blur.load();

  ow::set_ocr_pinned(harness.app(), true, &settings);
  EXPECT_TRUE(harness.app().state<velquist_lib::OcrPinned>().value.load());
  // A hide about to happen is stale now.
  EXPECT_EQ(blur.load(), before + 1);
  auto stored = velquist_lib::client_kv_store::read_store_entry(folder.config() / "settings.json",
                                                                "ocrPinned");
  ASSERT_TRUE(stored && stored->value);
  EXPECT_EQ(*stored->value, core::Json(true));

  // Without a store the pin still changes; only the write is missing.
  ow::set_ocr_pinned(harness.app(), false, nullptr);
  EXPECT_FALSE(harness.app().state<velquist_lib::OcrPinned>().value.load());
  EXPECT_EQ(blur.load(), before + 2);
}

}  // namespace
