/*
 * Checks what the desktop update check makes of the answers a download server can give. The
 * fixture points VELUNE_DESK_DOWNLOAD_SERVER at a loopback server, a test serves a document there,
 * and check_desk_update() returns either a record, compared as JSON text, or an error string.
 * Members that are missing or of the wrong type become null, while a body that is not JSON or a
 * server that cannot be reached is an error. The choice of download address is also tested without
 * a server, through download_url_for().
 */
#include <gtest/gtest.h>

#include "build_info.hpp"
#include "cli/desk_update.hpp"
#include "cli/info.hpp"
#include "common/app_handle.hpp"
#include "common/event_sink.hpp"
#include "platform/system.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_listener.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

class DeskUpdateCheck : public testing::SandboxTest {
 protected:
  void SetUp() override {
    testing::SandboxTest::SetUp();
    // The address ends in a slash, yet the tests serve and count "/downloads/latest.json", so the
    // check must join the two without doubling the slash.
    set_env("VELUNE_DESK_DOWNLOAD_SERVER", m_server.base_url() + "/");
  }
  testing::LoopbackServer m_server;
};

struct DocumentCase {
  const char* name;
  std::string document;
  ordered_json record;  // without currentVersion, which is always first
};

class DeskUpdateDocuments : public DeskUpdateCheck,
                            public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DeskUpdateDocuments, ReadsOnlyTheMembersOfTheExpectedType) {
  const auto& c = GetParam();
  m_server.serve("/downloads/latest.json", c.document);
  auto update = check_desk_update();
  ASSERT_TRUE(update) << update.error();
  // Comparing dumps of ordered_json makes member order part of the expectation: currentVersion,
  // then the members in the order record() gives them.
  ordered_json expected = {{"currentVersion", "0.2.2"}};
  for (const auto& [key, value] : c.record.items()) expected[key] = value;
  EXPECT_EQ(to_json(update.value()).dump(), expected.dump());
  EXPECT_EQ(m_server.requests("/downloads/latest.json"), 1);
}

// Each build offers its own system's download and ignores the other's.
const std::string kThisSystem(platform::system_name());
// Constants in one file are initialised from top to bottom, and each of these strings is built
// from the one before, so their order matters.
const std::string kOtherSystem = kThisSystem == "linux" ? "windows" : "linux";
const std::string kOnlyTheOtherSystem = R"({"version": "0.3.0", "downloads": {")" + kOtherSystem +
                                        R"(": {"url": "https://dl.test/x"}}})";

// The nullable arguments are JSON values so that a case can pass either a string or nullptr, which
// becomes JSON null.
ordered_json record(ordered_json latest, bool available, ordered_json url, ordered_json notes) {
  return ordered_json{{"latestVersion", std::move(latest)},
                      {"updateAvailable", available},
                      {"downloadUrl", std::move(url)},
                      {"notes", std::move(notes)}};
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DeskUpdateDocuments,
    ::testing::Values(
        DocumentCase{"same_version", R"({"version": "0.2.2"})",
                     record("0.2.2", false, nullptr, nullptr)},
        DocumentCase{"newer_with_everything",
                     R"({"version": "0.3.0", "notes": "Faster.", "extra": 1,
                         "downloads": {"linux": {"url": "https://dl.test/linux"},
                                       "windows": {"url": "https://dl.test/windows"}}})",
                     record("0.3.0", true, "https://dl.test/" + kThisSystem, "Faster.")},
        DocumentCase{"older_counts_as_update", R"({"version": "0.1.0"})",
                     record("0.1.0", true, nullptr, nullptr)},
        DocumentCase{"version_is_a_number", R"({"version": 1, "notes": 2})",
                     record(nullptr, false, nullptr, nullptr)},
        DocumentCase{"no_entry_for_this_platform", kOnlyTheOtherSystem,
                     record("0.3.0", true, nullptr, nullptr)},
        DocumentCase{"url_not_a_string",
                     R"({"downloads": {")" + kThisSystem + R"(": {"url": ["x"]}}})",
                     record(nullptr, false, nullptr, nullptr)},
        DocumentCase{"not_an_object", R"(["0.3.0"])", record(nullptr, false, nullptr, nullptr)}),
    [](const auto& info) { return std::string(info.param.name); });

// Since the system is an argument here, the entries of both systems are tested on either build.
TEST(DeskUpdateDownload, IsTheStringAtTheSystemsEntryOnly) {
  struct Case {
    const char* name;
    const char* document;
    const char* system;
    std::optional<std::string> url;
  };
  const char* both =
      R"({"downloads": {"linux": {"url": "https://dl.test/l"}, "windows": {"url": "https://dl.test/w"}}})";
  // The lookup is broken at each level, from the url up to the document itself, and the answer has
  // to be an empty optional, not an exception.
  const Case cases[] = {
      {"both systems", both, "windows", "https://dl.test/w"},
      {"both systems", both, "linux", "https://dl.test/l"},
      {"no windows entry", R"({"downloads": {"linux": {"url": "https://dl.test/l"}}})", "windows",
       std::nullopt},
      {"url not a string", R"({"downloads": {"windows": {"url": 7}}})", "windows", std::nullopt},
      {"windows not an object", R"({"downloads": {"windows": "https://dl.test/w"}})", "windows",
       std::nullopt},
      {"downloads an array", R"({"downloads": [{"windows": {"url": "x"}}]})", "windows",
       std::nullopt},
      {"no downloads", R"({"version": "0.3.0"})", "windows", std::nullopt},
      {"not an object", R"(["downloads"])", "windows", std::nullopt},
      {"null", "null", "windows", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_url_for(json::parse(c.document), c.system), c.url)
        << c.name << " for " << c.system;
  }
}

TEST_F(DeskUpdateCheck, ABodyThatIsNotJsonIsAnError) {
  m_server.serve("/downloads/latest.json", "<html>502 Bad Gateway</html>", 502, "text/html");
  auto update = check_desk_update();
  ASSERT_FALSE(update);
  // Searching with rfind at position 0 matches only a prefix, so the rest of the message is left
  // open. The error is about the body even though the status was 502.
  EXPECT_EQ(update.error().rfind("error decoding response body", 0), 0u) << update.error();
}

// One rule for every JSON document: the registry's lookup and this check refuse a
// byte-order mark alike.
TEST_F(DeskUpdateCheck, ABodyStartingWithAByteOrderMarkIsAnErrorAsForTheRegistry) {
  m_server.serve("/downloads/latest.json", "\xEF\xBB\xBF{\"version\": \"0.3.0\"}");
  auto update = check_desk_update();
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(),
            "error decoding response body: a byte-order mark precedes the JSON value");
  // The same server now plays the registry. There the bad document costs only the npm version: the
  // lookup leaves it empty where the update check returns an error.
  m_server.serve("/velune/latest", "\xEF\xBB\xBF{\"version\": \"9.0.0\"}");
  set_env("VELUNE_DESK_NPM_REGISTRY", m_server.base_url());
  NullEventSink events;
  EXPECT_FALSE(get_velune_info(make_app_handle(events)).npm_latest.has_value());
}

// The client's own words, which differ by system (desk_update_posix_test.cpp has curl's).
TEST_F(DeskUpdateCheck, AnUnreachableServerAnswersTheHttpClientsError) {
  set_env("VELUNE_DESK_DOWNLOAD_SERVER",
          "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  auto update = check_desk_update();
  ASSERT_FALSE(update);
  EXPECT_FALSE(update.error().empty());
  // This prefix belongs to bodies that arrived, so a failed connection must not carry it.
  EXPECT_EQ(update.error().find("error decoding"), std::string::npos) << update.error();
}

TEST_F(DeskUpdateCheck, WithNoServerConfiguredNothingIsAskedAndNoUpdateIsOffered) {
  // An empty variable counts as no server, whatever the build was configured with.
  set_env("VELUNE_DESK_DOWNLOAD_SERVER", "");
  auto update = check_desk_update();
  ASSERT_TRUE(update);
  EXPECT_EQ(
      to_json(update.value()).dump(),
      R"({"currentVersion":"0.2.2","latestVersion":null,"updateAvailable":false,"downloadUrl":null,"notes":null})");
  EXPECT_EQ(m_server.requests("/downloads/latest.json"), 0);
  // The "0.2.2" literals in this file stand for the build's version; when that changes, this line
  // fails and they must change with it.
  EXPECT_STREQ(build_info::version, "0.2.2");
}

}  // namespace
}  // namespace velune
