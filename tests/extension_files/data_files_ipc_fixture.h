#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "src/core/base64.h"
#include "src/core/json.h"
#include "src/lib/invoke_handler.h"
#include "tests/extension_files/data_files_test_support.h"
#include "tests/shell/harness.h"

namespace extension_test {

// The data commands as the renderer calls them: through the shell's IPC and
// the program's router, on a fresh extensions root.
class DataFilesIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    velquist_lib::install_invoke_handler(builder);
    harness_ = std::make_unique<shell::test::Harness>(std::move(builder));
    harness_->app->manage<ext::ExtensionStorageContext>(folder_.context());
  }

  // "ok: <value>", "ok: bytes [<each byte>]" for an answer of bytes, or
  // "error: <text>", compact.
  std::string call(std::string_view command, core::Json payload) {
    core::Json answer = harness_->call(command, std::move(payload));
    if (answer.value("ok", false) && answer.contains("bytes")) {
      auto bytes = core::base64_decode(answer["bytes"].get<std::string>());
      if (!bytes) return "ok: bytes that are not Base64";
      return "ok: bytes " + core::write_json(core::Json(*bytes));
    }
    if (answer.value("ok", false)) return "ok: " + core::write_json(answer["value"]);
    return "error: " + (answer["value"].is_string() ? answer["value"].get<std::string>()
                                                    : core::write_json(answer["value"]));
  }

  // The answer's value exactly as the page receives it: member order on the
  // wire is part of the contract, and parsing would sort it away.
  std::string raw_value(std::string_view command, core::Json payload) {
    auto& page = harness_->page();
    const std::uint64_t id = page.invoke(command, std::move(payload));
    const std::string head = R"({"kind":"answer","id":)" + std::to_string(id) + ",";
    std::string found;
    harness_->app->run_until(
        [&] {
          for (auto& text : page.take_posted()) {
            if (text.starts_with(head)) found = std::move(text);
          }
          return !found.empty();
        },
        shell::test::wait_limit);
    return found;
  }

  // The instance's identity with further arguments.
  static core::Json args(core::Json more = core::Json::object()) {
    core::Json payload = {
        {"origin", instance.origin}, {"localId", instance.local_id}, {"suffix", instance.suffix}};
    for (auto& [key, value] : more.items()) payload[key] = value;
    return payload;
  }
  static core::Json path_args(std::string_view path, core::Json more = core::Json::object()) {
    more["path"] = path;
    return args(std::move(more));
  }

  fs::path data() const { return folder_.data_dir(instance); }

  // One step of a scripted table: a command, its arguments, the answer.
  struct Step {
    std::string_view command;
    core::Json payload;
    std::string expected;
  };
  void run_steps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      EXPECT_EQ(call(step.command, step.payload), step.expected)
          << step.command << " " << step.payload;
    }
  }

  DataFolder folder_;
  std::unique_ptr<shell::test::Harness> harness_;
};

}  // namespace extension_test
