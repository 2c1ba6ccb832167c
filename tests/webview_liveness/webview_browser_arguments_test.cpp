#include "src/webview_liveness/webview_browser_arguments.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velquist_lib::commands::webview_liveness {
namespace {

TEST(WebviewBrowserArguments, TheVariablesDecideTheSharedRendererSwitchAndAddTheirOwn) {
  const std::string fixed(fixed_browser_arguments);
  const std::string shared = fixed + " --process-per-site";
  struct Case {
    std::map<std::string, std::string> variables;
    std::string expected;
  };
  const Case cases[] = {
      {{}, shared},
      {{{"VELQUIST_WEBVIEW2_RENDERER_MODE", "  normal \t"}}, fixed},
      {{{"VELQUIST_WEBVIEW2_RENDERER_MODE", "Normal"}}, shared},
      {{{"VELQUIST_RENDERER_SHARING_BENCHMARK_BASELINE", "1"}}, fixed},
      {{{"VELQUIST_RENDERER_SHARING_BENCHMARK_BASELINE", "1 "}}, shared},
      {{{"VELQUIST_RENDERER_SHARING_BENCHMARK_BASELINE", "true"}}, shared},
      {{{"VELQUIST_RENDERER_SHARING_BENCHMARK_BASELINE", "1"},
        {"VELQUIST_WEBVIEW2_RENDERER_MODE", "shared"}},
       fixed},
      {{{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "   "}}, shared},
      {{{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "  --lang=de --mute-audio "}},
       shared + " --lang=de --mute-audio"},
      {{{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--lang=\xff"}}, shared},
  };
  for (const Case& c : cases) {
    const std::string got = compute_webview2_additional_browser_arguments(
        [&](std::string_view name) -> std::optional<std::string> {
          auto found = c.variables.find(std::string(name));
          if (found == c.variables.end()) return std::nullopt;
          return found->second;
        });
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(fixed.size(), 105u);
  EXPECT_EQ(split_browser_argument_string(shared).size(), 3u);
  EXPECT_EQ(&webview2_additional_browser_arguments(), &webview2_additional_browser_arguments());
}

}  // namespace
}  // namespace velquist_lib::commands::webview_liveness
