/*
 * Checks the rules of extension processes without starting any process: identifier bounds, JSON
 * decoding, command validation, program lookup and the environment overlay. Several tests walk a
 * table of cases and print the case's own text when one fails. The Windows rules are chosen with
 * PathRules{true}, and file checks go to a predicate over a fixed set of names, so lookup results
 * do not depend on the host's files.
 */
#include <gtest/gtest.h>

#include <set>

#include "src/core/json.h"
#include "src/extension_processes/command_paths.h"
#include "src/extension_processes/process_inputs.h"

namespace {

using namespace velquist_lib::extension_processes;

TEST(ExtensionProcessIdentifiers, FollowTheBoundedIdentifierRule) {
  struct Case {
    std::string text;
    bool passes;
  };
  std::string two_byte_128;
  // U+00E9 takes two bytes in UTF-8, so 128 of them make exactly 256 bytes and pass, while one
  // more makes 258 and fails. The bound therefore counts bytes: 129 characters would be well under
  // a limit of 256 characters.
  for (int i = 0; i < 128; ++i) two_byte_128 += "\xC3\xA9";
  // Spaces pass, the no-break space U+00A0 included, but control characters do not. U+0085 is
  // encoded as C2 85 and shares its first byte with U+00A0 (C2 A0), so the rule cannot judge by
  // that byte alone.
  const Case cases[] = {
      {std::string(256, 'a'), true},
      {std::string(257, 'a'), false},
      {"", false},
      {two_byte_128, true},
      {two_byte_128 + "\xC3\xA9", false},
      {"with space", true},
      {"nbsp\xC2\xA0here", true},
      {"tab\there", false},
      {"del\x7Fhere", false},
      {"nel\xC2\x85here", false},
      {"case-Matters_1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_bounded_identifier(c.text), c.passes) << c.text;
}

TEST(ExtensionProcessIdentifiers, OnlyTheFirstBadFieldIsReported) {
  // Three fields break the rule: the instance and runtime ids are empty, and the process id has
  // 300 bytes against a bound of 256. The error names the first of them in field order.
  ExtensionProcessOperationInput input{"s", "", "", "i", std::string(300, 'p')};
  auto checked = check_operation_identifiers(input);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, ExtensionProcessErrorKind::invalid_options);
  EXPECT_EQ(checked.error().message, "extensionInstanceId must be a non-empty bounded identifier");
  EXPECT_EQ(
      to_json(checked.error()).dump(),
      R"({"code":"invalid_options","message":"extensionInstanceId must be a non-empty bounded identifier"})");
}

TEST(ExtensionProcessInputs, DecodeObjectsAndArraysAndRefuseStrangers) {
  // An unknown key fails the decode even though the required key is present.
  auto session = core::decode_json<ExtensionProcessSessionInput>(
      core::Json::parse(R"({"rendererSessionId":"s","other":1})"));
  EXPECT_FALSE(session);
  // The array form fills the fields by position.
  auto as_array = core::decode_json<ExtensionProcessSessionInput>(core::Json::parse(R"(["s"])"));
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->renderer_session_id, "s");

  // The array ends at the scope, so trailing optional fields may be left out. The empty string in
  // args is a real argument and must be kept.
  auto spawn = core::decode_json<ExtensionProcessSpawnInput>(
      core::Json::parse(R"(["s","e","r","i","tool",["a",""],"instance"])"));
  ASSERT_TRUE(spawn) << spawn.error().message;
  EXPECT_EQ(spawn->scope, ProcessScope::instance);
  EXPECT_EQ(spawn->args, (std::vector<std::string>{"a", ""}));
  EXPECT_FALSE(spawn->cwd);

  // A null counts as an absent optional value, so args and env come out as empty containers
  // instead of failing the decode.
  auto nulls = core::decode_json<ExtensionProcessSpawnInput>(
      core::Json::parse(R"(["s","e","r","i","tool",null,"invocation",null,null])"));
  ASSERT_TRUE(nulls) << nulls.error().message;
  EXPECT_TRUE(nulls->args.empty());
  EXPECT_TRUE(nulls->env.empty());

  // All the other fields hold usable values, so the refusal comes from the unknown scope name.
  auto bad_scope = core::decode_json<ExtensionProcessSpawnInput>(core::Json::parse(
      R"({"rendererSessionId":"s","extensionInstanceId":"e","extensionRuntimeId":"r",
          "invocationId":"i","command":"tool","scope":"forever"})"));
  EXPECT_FALSE(bad_scope);

  auto read = core::decode_json<ExtensionProcessReadInput>(
      core::Json::parse(R"(["s","e","r","i","p",null])"));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->max_bytes);
  // The data is a list of bytes: 104 fits, but 256 is one above the largest byte and must fail
  // rather than wrap to 0.
  auto write = core::decode_json<ExtensionProcessWriteInput>(
      core::Json::parse(R"(["s","e","r","i","p",[104,256]])"));
  EXPECT_FALSE(write);
}

TEST(ExtensionProcessCommandRule, SortsCommandsAsWindowsReadsThem) {
  const PathRules windows{true};
  struct Case {
    std::string command;
    std::string message;  // empty: accepted
  };
  const std::string not_bare = "command must be a bare executable name or an absolute path";
  const std::string ps1 = "PowerShell scripts require an explicitly selected PowerShell executable";
  // C:tool.exe has a drive but no slash after it, which Windows reads as relative to that drive's
  // current folder, so it is neither bare nor absolute. A UNC path needs a share as well as a
  // server. The .ps1 check ignores case, but the bare name .ps1 passes because a leading dot does
  // not start an extension.
  const Case cases[] = {
      {"node", ""},
      {"tool.exe", ""},
      {"C:\\Tools\\tool.exe", ""},
      {"c:/tools/tool.exe", ""},
      {"\\\\server\\share\\tool.exe", ""},
      {"\\\\?\\C:\\tool.exe", ""},
      {"\\\\.\\pipe\\x", ""},
      {"bin\\tool.exe", not_bare},
      {".\\tool.exe", not_bare},
      {"..", not_bare},
      {"C:tool.exe", not_bare},
      {"\\\\server", not_bare},
      {"C:\\Scripts\\run.PS1", ps1},
      {"run.ps1", ps1},
      {"C:\\pwsh\\pwsh.exe", ""},
      {".ps1", ""},
  };
  for (const auto& c : cases) {
    auto checked = validate_extension_process_command(windows, c.command);
    if (c.message.empty())
      EXPECT_TRUE(checked) << c.command;
    else {
      ASSERT_FALSE(checked) << c.command;
      EXPECT_EQ(checked.error().message, c.message) << c.command;
    }
  }
}

TEST(ExtensionProcessCommandRule, PathExtensionCandidates) {
  struct Case {
    std::string name;
    std::optional<std::string> path_ext;
    std::vector<std::string> candidates;
  };
  // An unset list gives four defaults, while an empty one gives nothing. From ".exe;.js;;.Cmd" the
  // entries .exe and .Cmd stay in their own spelling and order; .js and the empty entry drop out.
  // " .EXE" does not match because of its leading space. A name that has an extension yields that
  // extension without its dot, or nothing if it is not an accepted one.
  const Case cases[] = {
      {"node", std::nullopt, {".COM", ".EXE", ".BAT", ".CMD"}},
      {"node", ".exe;.js;;.Cmd", {".exe", ".Cmd"}},
      {"node", "", {}},
      {"node", " .EXE;.PS1", {}},
      {"tool.exe", std::nullopt, {"exe"}},
      {"tool.sh", std::nullopt, {}},
      {"tool.12", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_extension_candidates(c.name, c.path_ext ? &*c.path_ext : nullptr), c.candidates)
        << c.name;
  }
}

TEST(ExtensionProcessCommandRule, ResolvesBareNamesThroughPathAndPathExt) {
  const PathRules windows{true};
  std::vector<std::string> tried;
  // node exists as both .CMD and .EXE in one folder, so the order of the extensions decides: .EXE
  // is tried first.
  std::set<std::string> files = {"C:\\Second\\node.CMD", "C:\\Second\\node.EXE",
                                 "C:\\First\\tool.exe", "D:\\Abs\\run.exe"};
  const FileTest exists = [&](const std::string& path) {
    tried.push_back(path);
    return files.contains(path);
  };
  // The quotes protect the semicolon in C:\Sec;ond, so this PATH has three folders, not four.
  ChildEnvironment environment{{"PATH", "C:\\First;\"C:\\Sec;ond\";C:\\Second"}};
  auto node = resolve_program(windows, "node", environment, exists);
  ASSERT_TRUE(node);
  EXPECT_EQ(*node, "C:\\Second\\node.EXE");
  EXPECT_EQ(tried.front(), "C:\\First\\node.COM");
  // Each folder is tried with four extensions, so entries 0 to 3 belong to C:\First and entry 4 is
  // the first try in the quoted folder, with its quotes removed.
  EXPECT_EQ(tried[4], "C:\\Sec;ond\\node.COM");

  auto tool = resolve_program(windows, "tool.exe", environment, exists);
  ASSERT_TRUE(tool);
  EXPECT_EQ(*tool, "C:\\First\\tool.exe");
  EXPECT_FALSE(resolve_program(windows, "tool.sh", environment, exists));

  auto missing = resolve_program(windows, "node", ChildEnvironment{}, exists);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "bare command was not found in the sanitized user PATH");
  // An absolute path needs no PATH, so an empty environment is enough.
  EXPECT_TRUE(resolve_program(windows, "D:\\Abs\\run.exe", ChildEnvironment{}, exists));
  auto absent = resolve_program(windows, "D:\\Abs\\gone.exe", ChildEnvironment{}, exists);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind, ExtensionProcessErrorKind::command_not_found);
  EXPECT_EQ(absent.error().message, "absolute command path was not found or is not executable");
}

TEST(ExtensionProcessEnvironment, OverlayReplacesOneEntryIgnoringCase) {
  ChildEnvironment environment{{"PATH", "C:\\M"}, {"TEMP", "t"}};
  // The overlay's spelling of the name replaces the old one along with the value, leaving a single
  // entry that a lookup for PATH still finds.
  apply_environment_overlay(environment, {{"Path", "C:\\X"}, {"new", "n"}});
  EXPECT_EQ(environment, (ChildEnvironment{{"Path", "C:\\X"}, {"TEMP", "t"}, {"new", "n"}}));
  EXPECT_EQ(*find_environment_entry(environment, "PATH"), "C:\\X");
  // Two overlay names that differ only in case: the later one in byte order wins.
  ChildEnvironment twice;
  apply_environment_overlay(twice, {{"FOO", "1"}, {"foo", "2"}});
  EXPECT_EQ(twice, (ChildEnvironment{{"foo", "2"}}));
}

}  // namespace
