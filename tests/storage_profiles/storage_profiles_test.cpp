#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/core/os_error.h"
#include "src/storage_profiles/compatibility_profile.h"
#include "src/storage_profiles/generation_markers.h"
#include "src/storage_profiles/storage_profile.h"
#include "src/storage_profiles/storage_profile_file.h"
#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace sp = velquist_lib::storage_profiles;
using startup_test::read_bytes;
using startup_test::TempFolder;
using startup_test::write_bytes;

constexpr std::string_view marker_3_text = "{\n  \"schemaVersion\": 1,\n  \"generation\": 3\n}";

std::string marker_text(int generation, int schema = 1) {
  return "{\"schemaVersion\":" + std::to_string(schema) +
         ",\"generation\":" + std::to_string(generation) + "}";
}

TEST(GenerationMarkers, FileNamesNameOneNonZeroGeneration) {
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> generation;
  };
  const Case cases[] = {
      {"generation-3.json", 3},
      {"generation-+4.json", 4},
      {"generation-18446744073709551615.json", 18446744073709551615ull},
      {"generation-18446744073709551616.json", std::nullopt},
      {"generation-0.json", std::nullopt},
      {"generation-.json", std::nullopt},
      {"generation-x.json", std::nullopt},
      {"generation--3.json", std::nullopt},
      {"generation-3.JSON", std::nullopt},
      {"Generation-3.json", std::nullopt},
      {"generation-3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sp::marker_file_generation(c.name), c.generation) << c.name;
}

TEST(GenerationMarkers, ReadingTheHighestMarkedGeneration) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> folders;
    std::optional<std::uint64_t> highest;
    std::string error_start;  // empty: success
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}, std::nullopt, ""},
      {"older and newer",
       {{"generation-2.json", marker_text(2)}, {"generation-4.json", marker_text(4)}},
       {},
       4,
       ""},
      {"temporary files and folders skipped",
       {{"generation-3.json", marker_text(3)}, {".generation-3.json.1234.0.tmp", "half"}},
       {".generation-4.json.99.1.tmp"},
       3,
       ""},
      {"folder named like a marker",
       {},
       {"generation-5.json"},
       std::nullopt,
       "primary generation marker entry is not a file: "},
      {"wrong generation inside",
       {{"generation-3.json", marker_text(2)}},
       {},
       std::nullopt,
       "primary generation marker is invalid: "},
      {"wrong schema",
       {{"generation-3.json", marker_text(3, 2)}},
       {},
       std::nullopt,
       "primary generation marker is invalid: "},
      {"stray file",
       {{"notes.txt", "x"}},
       {},
       std::nullopt,
       "invalid primary generation marker file name: notes.txt"},
      {"zero generation",
       {{"generation-0.json", marker_text(0)}},
       {},
       std::nullopt,
       "invalid primary generation marker file name: generation-0.json"},
      {"not JSON",
       {{"generation-3.json", "{"}},
       {},
       std::nullopt,
       "parse primary generation marker "},
      {"trailing data",
       {{"generation-3.json", marker_text(3) + "x"}},
       {},
       std::nullopt,
       "parse primary generation marker "},
      {"array form", {{"generation-6.json", "[1, 6]"}}, {}, 6, ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path dir = folder.root() / "markers";
    fs::create_directories(dir);
    for (const auto& [name, content] : c.files) write_bytes(dir / name, content);
    for (const auto& name : c.folders) fs::create_directories(dir / name);
    auto highest = sp::read_primary_generation_markers(dir);
    if (c.error_start.empty()) {
      ASSERT_TRUE(highest) << c.label << ": " << highest.error();
      EXPECT_EQ(*highest, c.highest) << c.label;
    } else {
      ASSERT_FALSE(highest) << c.label;
      EXPECT_TRUE(highest.error().starts_with(c.error_start)) << c.label << ": " << highest.error();
    }
  }
}

TEST(GenerationMarkers, MissingDirectoryIsAnError) {
  TempFolder folder;
  auto highest = sp::read_primary_generation_markers(folder.root() / "absent");
  ASSERT_FALSE(highest);
  EXPECT_TRUE(highest.error().starts_with("read primary generation marker directory " +
                                          (folder.root() / "absent").string() + ": "))
      << highest.error();
}

TEST(GenerationMarkers, WritingThisBuildsMarker) {
  TempFolder folder;
  const fs::path dir = folder.root() / "markers";
  ASSERT_TRUE(sp::write_primary_generation_marker(dir));
  EXPECT_EQ(read_bytes(dir / "generation-3.json"), marker_3_text);
  EXPECT_EQ(startup_test::folder_names(dir), std::vector<std::string>{"generation-3.json"});

  // An equal marker is left as it is, whatever its formatting.
  write_bytes(dir / "generation-3.json", marker_text(3));
  ASSERT_TRUE(sp::write_primary_generation_marker(dir));
  EXPECT_EQ(read_bytes(dir / "generation-3.json"), marker_text(3));

  write_bytes(dir / "generation-3.json", marker_text(2));
  auto conflict = sp::write_primary_generation_marker(dir);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error(), "primary generation marker conflicts with generation 3: " +
                                  (dir / "generation-3.json").string());
  EXPECT_EQ(read_bytes(dir / "generation-3.json"), marker_text(2))
      << "a conflict is never repaired";
}

TEST(StorageProfileFile, FileTextHasOneMemberPerLineAndNoFinalLineBreak) {
  EXPECT_EQ(sp::storage_profile_file_text(sp::to_json(sp::PrimaryGenerationMarker{1, 3})),
            marker_3_text);
  EXPECT_EQ(sp::storage_profile_file_text(sp::to_json(sp::CompatibilityProfileMetadata{})),
            "{\n  \"schemaVersion\": 1,\n  \"kind\": \"compatibility\",\n  \"generation\": 3\n}");
}

TEST(StorageProfileFile, TemporaryNamesCarryProcessIdAndAGrowingCounter) {
  auto first = sp::storage_profile_temp_path("/x/generation-3.json");
  auto second = sp::storage_profile_temp_path("/x/generation-3.json");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->parent_path(), "/x");
  const std::string a = first->filename().string();
  const std::string b = second->filename().string();
  EXPECT_TRUE(a.starts_with(".generation-3.json.") && a.ends_with(".tmp")) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(sp::is_storage_profile_temp_name(a));
  EXPECT_EQ(sp::storage_profile_temp_path("generation-3.json").error(),
            "storage profile path has no parent: generation-3.json");
}

TEST(StorageProfileFile, AFailedStepLeavesTheTargetWholeAndNoTemporaryFile) {
  using Step = platform::AtomicWriteStep;
  struct Case {
    Step step;
    std::string error_start;
  };
  const Case cases[] = {
      {Step::create_temporary, "create temporary primary generation marker "},
      {Step::write, "write temporary primary generation marker "},
      {Step::flush, "flush temporary primary generation marker "},
      {Step::replace, "replace storage profile file "},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path target = folder.root() / "generation-3.json";
    write_bytes(target, "old content");
    const auto fault = [&](Step step) -> std::optional<core::OsError> {
      if (step == c.step) return core::OsError{5, "Access is denied."};
      return std::nullopt;
    };
    auto written = sp::write_storage_profile_file(
        target, sp::to_json(sp::PrimaryGenerationMarker{1, 3}), "primary generation marker", fault);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with(c.error_start)) << written.error();
    EXPECT_TRUE(written.error().ends_with(": Access is denied. (os error 5)")) << written.error();
    EXPECT_EQ(read_bytes(target), "old content");
    EXPECT_EQ(startup_test::folder_names(folder.root()),
              std::vector<std::string>{"generation-3.json"});
  }
}

TEST(CompatibilityProfile, InspectionAndInitialisation) {
  TempFolder folder;
  const fs::path profile = sp::compatibility_storage_profile_dir(folder.root());
  EXPECT_EQ(profile, folder.root() / ".storage-profiles" / "compatibility" / "generation-3");

  auto absent = sp::inspect_compatibility_storage_profile(profile);
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(*absent);

  fs::create_directories(profile);
  write_bytes(profile / ".storage-profile.json.77.0.tmp", "{");
  auto only_temporary = sp::inspect_compatibility_storage_profile(profile);
  ASSERT_TRUE(only_temporary) << only_temporary.error();
  EXPECT_FALSE(*only_temporary);

  ASSERT_TRUE(sp::write_compatibility_storage_profile_metadata(profile));
  EXPECT_EQ(read_bytes(profile / "storage-profile.json"),
            "{\n  \"schemaVersion\": 1,\n  \"kind\": \"compatibility\",\n  \"generation\": 3\n}");
  auto initialised = sp::inspect_compatibility_storage_profile(profile);
  ASSERT_TRUE(initialised) << initialised.error();
  EXPECT_TRUE(*initialised);
  ASSERT_TRUE(sp::write_compatibility_storage_profile_metadata(profile))
      << "an initialised profile is kept";
}

TEST(CompatibilityProfile, RefusesDataWithoutValidMetadata) {
  {
    TempFolder folder;
    write_bytes(folder.root() / "data" / "velquist.db", "x");
    auto inspected = sp::inspect_compatibility_storage_profile(folder.root());
    ASSERT_FALSE(inspected);
    EXPECT_EQ(inspected.error(),
              "compatibility storage profile has data without metadata: " + folder.root().string());
    auto written = sp::write_compatibility_storage_profile_metadata(folder.root());
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(folder.root() / "storage-profile.json"));
  }
  struct Case {
    std::string content;
    std::string error_start;
  };
  const Case cases[] = {
      {R"({"schemaVersion":1,"kind":"primary","generation":3})",
       "compatibility storage profile metadata is invalid: "},
      {R"({"schemaVersion":1,"kind":"compatibility","generation":4})",
       "compatibility storage profile metadata is invalid: "},
      {R"({"schemaVersion":1,"kind":"compatibility"})",
       "parse compatibility storage profile metadata "},
      {R"(["compatibility"])", "parse compatibility storage profile metadata "},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write_bytes(folder.root() / "storage-profile.json", c.content);
    auto inspected = sp::inspect_compatibility_storage_profile(folder.root());
    ASSERT_FALSE(inspected) << c.content;
    EXPECT_TRUE(inspected.error().starts_with(c.error_start)) << inspected.error();
  }
}

TEST(StorageProfile, SelectionByHighestGeneration) {
  struct Case {
    std::optional<std::uint64_t> highest;
    sp::StorageProfileKind kind;
  };
  const Case cases[] = {{std::nullopt, sp::StorageProfileKind::primary},
                        {2, sp::StorageProfileKind::primary},
                        {3, sp::StorageProfileKind::primary},
                        {4, sp::StorageProfileKind::compatibility}};
  for (const Case& c : cases) {
    const sp::StorageProfile profile = sp::select_storage_profile("/root", c.highest);
    EXPECT_EQ(profile.kind, c.kind);
    EXPECT_EQ(profile.generation, 3u);
    EXPECT_EQ(profile.path, c.kind == sp::StorageProfileKind::primary
                                ? fs::path("/root")
                                : sp::compatibility_storage_profile_dir("/root"));
  }
}

}  // namespace
