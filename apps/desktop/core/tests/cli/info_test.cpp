#include <gtest/gtest.h>

#include "cli/info_fixture.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

TEST_F(VeluneInfoTest, ReportsTheVeluneBinCopyAndTheRegistrysLatestInRecordOrder) {
  // The space and the newline around the version are there to be trimmed, since "1.2.3" is
  // expected and is compared with the registry's text.
  const fs::path cli = cli_printing(" 1.2.3\n");
  set_env("VELUNE_BIN", cli.string());
  publish(R"({"name": "velune", "version": "1.2.3"})");

  const ordered_json record = to_json(get_velune_info(app()));
  // Comparing the dumps checks the order of the members as well as their values.
  EXPECT_EQ(record.dump(), ordered_json({{"bundledVersion", "1.2.3"},
                                         {"path", cli.string()},
                                         {"npmLatest", "1.2.3"},
                                         {"updateAvailable", false},
                                         {"installedAvailable", false},
                                         {"installedVersion", nullptr},
                                         {"installedPath", nullptr},
                                         {"activeSource", "VELUNE_BIN 指定"}})
                               .dump());
  // The fixture's registry address ends in two slashes, so a hit on this path also shows that they
  // were removed before the path was added.
  EXPECT_EQ(m_registry.requests("/velune/latest"), 1);
}

// What the CLI prints and how it exits, what the registry answers, and the three fields expected
// from them.
struct VersionCase {
  const char* name;
  std::string cli_output;
  int cli_exit;
  std::string registry_body;
  std::string bundled;
  std::optional<std::string> latest;
  bool update;
};

class VersionComparison : public VeluneInfoTest,
                          public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionComparison, ComparesTheRegistryVersionByteForByte) {
  const auto& c = GetParam();
  set_env("VELUNE_BIN", cli_printing(c.cli_output, c.cli_exit).string());
  publish(c.registry_body);
  const VeluneInfo info = get_velune_info(app());
  EXPECT_EQ(info.bundled_version, c.bundled);
  EXPECT_EQ(info.npm_latest, c.latest);
  EXPECT_EQ(info.update_available, c.update);
}

// Any difference counts as an update, so 1.9.0 against 2.0.0 gives true. A CLI that fails has its
// output ignored and is taken as 8.28.15, which makes a published 8.28.15 no update. Blank output
// with exit code 0 is not a failure: the version is then empty and the fixed one is not used. With
// no version string from the registry, nothing is compared and the answer is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionComparison,
    ::testing::Values(
        VersionCase{"older_published", "2.0.0", 0, R"({"version": "1.9.0"})", "2.0.0", "1.9.0",
                    true},
        VersionCase{"cli_fails", "broken", 1, R"({"version": "9.0.0"})", "8.28.15", "9.0.0", true},
        VersionCase{"cli_fails_same_as_fallback", "", 2, R"({"version": "8.28.15"})", "8.28.15",
                    "8.28.15", false},
        VersionCase{"empty_version_output", "  \n", 0, R"({"version": "1.0.0"})", "", "1.0.0",
                    true},
        VersionCase{"version_is_a_number", "1.0.0", 0, R"({"version": 1})", "1.0.0", std::nullopt,
                    false},
        VersionCase{"not_json", "1.0.0", 0, "<html>busy</html>", "1.0.0", std::nullopt, false},
        VersionCase{"array_document", "1.0.0", 0, R"(["1.0.0"])", "1.0.0", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeluneInfoTest, AnErrorStatusOrAnUnreachableRegistryLeavesNpmLatestNull) {
  set_env("VELUNE_BIN", cli_printing("1.0.0").string());
  m_registry.serve("/velune/latest", R"({"error": "not found"})", 404);
  EXPECT_EQ(get_velune_info(app()).npm_latest, std::nullopt);

  // The first half had a server that answered with an error status; here the address is one where
  // no server is expected to answer. Both end the same way, without a latest version.
  set_env("VELUNE_DESK_NPM_REGISTRY", "http://127.0.0.1:9");
  const VeluneInfo offline = get_velune_info(app());
  EXPECT_EQ(offline.npm_latest, std::nullopt);
  EXPECT_FALSE(offline.update_available);
}

TEST_F(VeluneInfoTest, AMissingVeluneBinFallsBackToTheFixedVersion) {
  set_env("VELUNE_BIN", "/no/such/velune");
  const VeluneInfo info = get_velune_info(app());
  // The configured path is reported although nothing is there, so the record still shows which
  // setting is at fault.
  EXPECT_EQ(info.path, "/no/such/velune");
  EXPECT_EQ(info.bundled_version, "8.28.15");
  EXPECT_EQ(info.active_source, "VELUNE_BIN 指定");
}

TEST_F(NpmRegistryBase, ReadsNpmrcLikeNpm) {
  set_env("VELUNE_TEST_REGISTRY_HOST", "mirror.test");
  // In order: comments and spaces around the name, the last of two entries winning with CRLF line
  // ends, quotes, a trailing comment, and a variable filled in from the environment. Scoped and
  // per-host entries are not the registry, an entry inside a section does not replace the one
  // above it, and an empty value counts as none. The nullopt cases rely on PATH holding no npm to
  // ask instead.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"; comment\n# registry=http://commented/\n  registry = http://spaced/ \n", "http://spaced"},
      {"registry=http://first/\r\nregistry=http://last/\r\n", "http://last"},
      {"registry=\"http://quoted/\"\n", "http://quoted"},
      {"registry=http://plain/ ; trailing comment\n", "http://plain"},
      {"registry=https://${VELUNE_TEST_REGISTRY_HOST}/npm/\n", "https://mirror.test/npm"},
      {"@scope:registry=http://scoped/\n//host/:_authToken=x\n", std::nullopt},
      {"registry=http://top/\n[section]\nregistry=http://in-section/\n", "http://top"},
      {"registry=\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    write_npmrc(text);
    EXPECT_EQ(npm_registry_base(), expected) << text;
  }
}

TEST_F(NpmRegistryBase, NpmConfigUserconfigNamesTheFileToRead) {
  // The home file stays in place with a different address, so the answer shows which of the two
  // files was used.
  write_npmrc("registry=http://home/\n");
  const fs::path other = write_file(root() / "other.npmrc", "registry=http://other/\n");
  set_env("npm_config_userconfig", other.string());
  EXPECT_EQ(npm_registry_base(), "http://other");
}

TEST_F(NpmRegistryBase, GetVeluneInfoAsksTheRegistryNamedInNpmrc) {
  testing::LoopbackServer registry;
  // The registry sits below a path of its own. "/mirror/" from the npmrc loses its last slash and
  // is kept in front of "/velune/latest".
  registry.serve("/mirror/velune/latest", R"({"version": "7.7.7"})");
  write_npmrc("registry=" + registry.base_url() + "/mirror/\n");
  NullEventSink events;
  const VeluneInfo info = get_velune_info(AppHandle{events, std::nullopt, std::nullopt, {}});
  EXPECT_EQ(info.npm_latest, "7.7.7");
  EXPECT_EQ(registry.requests("/mirror/velune/latest"), 1);
}

TEST_F(VeluneInfoTest, APackagedCopyIsTheDeskBundle) {
  const fs::path packaged =
      write_answering_cli(root() / "share" / "bin" / "velune", {}, {"5.0.0\n"});
  // The third member is the directory that holds the packaged files, and the copy is found at
  // bin/velune below it.
  const AppHandle handle{m_events, std::nullopt, root() / "share", fs::path()};
  const VeluneInfo info = get_velune_info(handle);
  EXPECT_EQ(info.path, packaged.string());
  EXPECT_EQ(info.bundled_version, "5.0.0");
  EXPECT_EQ(info.active_source, "Desk 捆绑");
}

}  // namespace
}  // namespace velune
