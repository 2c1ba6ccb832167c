// The updater's configuration as the production build carries it, and the
// service that carries its four commands even when the configuration is unusable.
#include "src/lib/updater_service.h"

#include <gtest/gtest.h>

#include "src/core/base64.h"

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

}  // namespace
}  // namespace velquist_lib
