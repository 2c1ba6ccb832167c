// The updater's configuration as the production build carries it, and the
// service: its four commands even when the configuration is unusable, and an
// offered update downloaded with its progress on the page's channel, then
// installed.
#include "src/lib/updater_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "src/core/base64.h"
#include "src/platform/shell_open.h"
#include "src/updater/direct_update_check.h"
#include "tests/shell/harness.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/update_signer.h"

namespace velquist_lib {
namespace {

std::string key_file(std::string_view algorithm, std::size_t key_bytes) {
  std::string key_line(algorithm);
  for (std::uint8_t i = 1; i <= 8; ++i) key_line += static_cast<char>(i);  // id 0807060504030201
  key_line += std::string(key_bytes, '\x2a');
  return core::base64_encode("untrusted comment: minisign public key 0807060504030201\n" +
                             core::base64_encode(key_line) + "\n");
}

core::Json settings(core::Json endpoints, std::string pubkey, core::Json windows) {
  return core::Json{{"endpoints", std::move(endpoints)},
                    {"pubkey", std::move(pubkey)},
                    {"windows", std::move(windows)}};
}

TEST(UpdaterConfiguration, ReadsTheEndpointsForTheRunningVersionAndTheSigningKey) {
  const core::Json endpoints = core::Json::array(
      {"https://updates.example/updates/windows/direct/stable/from/{{current_version}}.json",
       "https://updates.example/updates/windows/direct/stable/latest.json"});
  const auto read = read_updater_configuration(
      settings(endpoints, key_file("Ed", 32), {{"installMode", "passive"}}), "0.8.0");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->endpoints,
            (std::vector<std::string>{
                "https://updates.example/updates/windows/direct/stable/from/0.8.0.json",
                "https://updates.example/updates/windows/direct/stable/latest.json"}));
  EXPECT_EQ(read->key_id, "0807060504030201");
  EXPECT_EQ(read->public_key[0], 0x2a);
  EXPECT_EQ(read->public_key[31], 0x2a);
  EXPECT_EQ(read->install_mode, "passive");
}

TEST(UpdaterConfiguration, AnUnusableConfigurationSaysWhatIsWrong) {
  const core::Json good_endpoints = core::Json::array({"https://updates.example/latest.json"});
  const core::Json passive = {{"installMode", "passive"}};
  struct Case {
    const char* name;
    core::Json settings;
    std::string error;
  };
  const Case cases[] = {
      {"no endpoints", settings(core::Json::array(), key_file("Ed", 32), passive),
       "updater has no endpoints"},
      {"plain http",
       settings(core::Json::array({"http://updates.example/latest.json"}), key_file("Ed", 32),
                passive),
       "updater endpoint is not an https URL: \"http://updates.example/latest.json\""},
      {"empty key (a build without one)", settings(good_endpoints, "", passive),
       "updater setting \"pubkey\" missing"},
      {"key of another algorithm", settings(good_endpoints, key_file("ED", 32), passive),
       "updater public key is not an Ed25519 minisign key"},
      {"short key", settings(good_endpoints, key_file("Ed", 31), passive),
       "updater public key is not an Ed25519 minisign key"},
      {"no install mode", settings(good_endpoints, key_file("Ed", 32), core::Json::object()),
       "updater setting \"installMode\" missing"},
      {"not an object", core::Json::array(), "updater settings are not an object"},
  };
  for (const Case& c : cases) {
    const auto read = read_updater_configuration(c.settings, "0.8.0");
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

TEST(UpdaterService, ItsFourCommandsExist) {
  const shell::Service service =
      updater_service(core::fail(std::string("updater has no endpoints")), "0.8.0", {});
  EXPECT_EQ(service.name(), "updater");
  for (const char* command : {"check", "download", "download_and_install", "install"}) {
    EXPECT_NE(service.find_command(command), nullptr) << command;
  }
}

TEST(UpdaterService, AnOfferedUpdateIsDownloadedWithItsProgressAndThenInstalled) {
  const test_support::UpdateSigner signer(std::string("\x11\x12\x13\x14\x15\x16\x17\x18", 8));
  const std::string installer = "MZ the installer " + std::string(50000, 'i');
  shell::test::ScriptedHttpServer server([&](shell::test::ServerConnection& connection) {
    while (auto request = connection.read_request())
      connection.write(shell::test::fixed_response(200, "OK", installer));
  });
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velquist-updater-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto configuration = read_updater_configuration(
      settings(core::Json::array({"https://updates.example/latest.json"}),
               signer.public_key_setting(), {{"installMode", "passive"}}),
      "0.8.0");
  ASSERT_TRUE(configuration) << configuration.error();
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  builder.service(updater_service(std::move(configuration), "0.8.0", folder));
  shell::test::Harness h(std::move(builder));
  auto* runtime = h.app->try_state<updater::UpdaterRuntime>();
  ASSERT_NE(runtime, nullptr);
  const std::uint32_t rid = runtime->offered.keep(
      "main", updater::OfferedUpdate{
                  .current_version = "0.8.0",
                  .version = "0.9.1",
                  .date = std::nullopt,
                  .body = std::nullopt,
                  .raw_json = {{"version", "0.9.1"},
                               {"platforms",
                                {{"windows-x86_64",
                                  {{"url", server.url("/Velquist_0.9.1_x64-setup.exe")},
                                   {"signature",
                                    core::base64_encode(signer.signature_file(installer))}}}}}},
              });

  struct Case {
    const char* command;
    core::Json payload;
    core::Json answer;
    bool ok;
  };
  const Case refused[] = {
      {"install",
       {{"rid", rid}},
       "update " + std::to_string(rid) + " has not been downloaded",
       false},
      {"download",
       {{"rid", rid + 1}},
       "no offered update has the resource id " + std::to_string(rid + 1),
       false},
      {"download", core::Json::object(),
       "invalid args `rid` for command `download`: command download missing required key rid",
       false},
  };
  for (const Case& c : refused) {
    const auto answered = h.call(std::string("plugin:updater|") + c.command, c.payload);
    EXPECT_EQ(answered["ok"], c.ok) << c.command;
    EXPECT_EQ(answered["value"], c.answer) << c.command;
  }

  const std::size_t opened_before = platform::standin_open_requests().size();
  const auto downloaded =
      h.call("plugin:updater|download", {{"onEvent", "__CHANNEL__:5"}, {"rid", rid}});
  ASSERT_TRUE(downloaded["ok"]) << downloaded;
  std::vector<core::Json> events;
  for (const auto& text : h.page().take_posted()) {
    auto parsed = core::parse_json(text);
    if (parsed && (*parsed)["kind"] == "channel") events.push_back((*parsed)["message"]);
  }
  ASSERT_GE(events.size(), 3U);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], installer.size());
  EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
  std::size_t arrived = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    arrived += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(arrived, installer.size());
  EXPECT_TRUE(platform::standin_open_requests().size() == opened_before) << "nothing started yet";

  const auto installed = h.call("plugin:updater|install", {{"rid", rid}});
  ASSERT_TRUE(installed["ok"]) << installed;
  const auto requests = platform::standin_open_requests();
  ASSERT_EQ(requests.size(), opened_before + 1);
  EXPECT_EQ(requests.back()["op"], "install");
  EXPECT_EQ(requests.back()["path"], (folder / "Velquist_0.9.1_x64-setup.exe").string());
  EXPECT_EQ(requests.back()["arguments"], core::Json::array({"/passive"}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velquist_lib
