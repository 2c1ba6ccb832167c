// The renderer's list of native command names against the program's command
// table, so that a command renamed or dropped on one side shows on the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "src/lib/command_table.h"

namespace {

std::filesystem::path command_names_source() {
  return std::filesystem::path(VELQUIST_TEST_FIXTURES_DIR).parent_path().parent_path() / "renderer" / "src" /
         "core" / "commandNames.ts";
}

// The quoted names of `export const {list} = [ ... ] as const;`.
std::vector<std::string> names_of(const std::string& source, const std::string& list) {
  const std::string opening = "export const " + list + " = [";
  const auto start = source.find(opening);
  if (start == std::string::npos) return {};
  const auto end = source.find("] as const;", start);
  const std::string body = source.substr(start + opening.size(), end - start - opening.size());
  std::vector<std::string> names;
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), quoted); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

class RendererCommandNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(command_names_source(), std::ios::binary);
    if (!file) GTEST_SKIP() << "no renderer sources at " << command_names_source();
    std::ostringstream text;
    text << file.rdbuf();
    source_ = text.str();
  }

  std::string source_;
};

TEST_F(RendererCommandNames, EveryNameTheRendererInvokesIsInTheCommandTable) {
  for (const std::string list : {"nativeCommandNames", "coreCommandNames"}) {
    const std::vector<std::string> names = names_of(source_, list);
    EXPECT_GT(names.size(), 10u) << list << " was not found in " << command_names_source();
    for (const std::string& name : names) {
      EXPECT_NE(velquist_lib::find_command(name), nullptr) << list << " names `" << name
                                                           << "`, which the command table lacks";
    }
  }
}

TEST_F(RendererCommandNames, TheNamesItKnowsAreUnbackedStayOutOfTheTable) {
  const std::vector<std::string> names = names_of(source_, "unbackedCommandNames");
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_EQ(velquist_lib::find_command(name), nullptr) << "`" << name << "` is listed as unbacked";
  }
}

}  // namespace
