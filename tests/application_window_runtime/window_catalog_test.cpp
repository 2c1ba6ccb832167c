#include "src/application_window_runtime/window_catalog.h"

#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/renderer_initialization_script.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;

TEST(WindowCatalog, EachWebviewWindowHasItsChromeProfile) {
  struct Case {
    const char* label;
    const char* profile;
  };
  const Case cases[] = {
      {"main",
       R"({"kind":"main","heightPx":32,"frameActions":["minimize","maximize","close"],"nativeMaterialSurface":false})"},
      {"translation",
       R"({"kind":"translation","heightPx":32,"frameActions":[],"nativeMaterialSurface":false})"},
      {"capsule",
       R"({"kind":"none","heightPx":0,"frameActions":[],"nativeMaterialSurface":false})"},
      {"ocr",
       R"({"kind":"ocr","heightPx":40,"frameActions":["minimize","maximize","close"],"nativeMaterialSurface":false})"},
      {"region-translation-toolbar",
       R"({"kind":"none","heightPx":0,"frameActions":[],"nativeMaterialSurface":false})"},
  };
  for (const auto& c : cases) {
    const auto kind = awr::application_window_kind_from_label(c.label);
    ASSERT_TRUE(kind) << c.label;
    const auto& entry = awr::window_catalog_entry(*kind);
    EXPECT_EQ(entry.label, c.label);
    EXPECT_FALSE(entry.native_surface) << c.label;
    EXPECT_EQ(awr::window_chrome_profile_json(entry), c.profile) << c.label;
  }
}

TEST(WindowCatalog, NativeSurfacesAndUnknownLabelsHaveNoBootstrapState) {
  awr::ApplicationWindowRuntime runtime("");
  for (const char* label : {"<ocr-highlight>", "<screenshot-overlay>", "settings", "", "Main"}) {
    EXPECT_EQ(runtime.main_renderer_interaction_state(label), nullptr) << label;
  }
  auto main = runtime.main_renderer_interaction_state("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(runtime.main_renderer_interaction_state("main"), main) << "one record per label";
  auto initial = awr::snapshot_bootstrap_interaction_state(*main);
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->navigation_generation, 0u);
  EXPECT_TRUE(initial->bootstrapping);
  EXPECT_FALSE(initial->projection_receiver_ready);
}

TEST(WindowCatalog, InitializationScriptIsIdentityThenBootstrapThenChrome) {
  const std::string bootstrap = "/* surface */\n";
  const auto& main = awr::window_catalog_entry(awr::WindowKind::main);
  const std::string script = awr::compose_window_initialization_script(bootstrap, main);
  const std::string identity(awr::renderer_identity_script());
  const std::string chrome = awr::window_chrome_script(awr::window_chrome_profile_json(main));
  EXPECT_EQ(script, identity + bootstrap + chrome);
  EXPECT_EQ(
      chrome,
      "Object.defineProperty(window,'__VELQUIST_WINDOW_CHROME__',{configurable:false,enumerable:"
      "false,"
      "writable:false,value:Object.freeze({\"kind\":\"main\",\"heightPx\":32,\"frameActions\":"
      "[\"minimize\",\"maximize\",\"close\"],\"nativeMaterialSurface\":false})});");
  // The optional call: a page without the resolver ignores it.
  EXPECT_EQ(awr::resolve_renderer_identity_call("main", "main", 3),
            "window.__VELQUIST_RESOLVE_RENDERER_IDENTITY__?.("
            R"({"logicalLabel":"main","hostLabel":"main","navigationGeneration":3});)");
}

}  // namespace
