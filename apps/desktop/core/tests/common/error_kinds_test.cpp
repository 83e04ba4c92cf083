// Every layer says what kind of failure it met beside the text the user reads, and the words of
// the lower layers are the ones the commands layer installed.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "commands/command_table.hpp"
#include "common/app_handle.hpp"
#include "common/event_sink.hpp"
#include "common/file_io.hpp"
#include "common/json_file.hpp"
#include "common/text.hpp"
#include "common/wording.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"
#include "support/raw_listener.hpp"
#include "support/test_env.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {
namespace {

// ENOENT, ENOTDIR and EINVAL carry a kind of their own that wins over the fallback the caller
// passes. EACCES has none, so the fallback comes back: io from a file call, process from a process
// call.
TEST(OsError, KindFollowsTheErrorNumber) {
  struct Case {
    int number;
    ErrorKind otherwise;
    ErrorKind kind;
  };
  const Case cases[] = {
      {ENOENT, ErrorKind::io, ErrorKind::not_found},
      {ENOTDIR, ErrorKind::process, ErrorKind::not_found},
      {EINVAL, ErrorKind::io, ErrorKind::invalid_argument},
      {EACCES, ErrorKind::io, ErrorKind::io},
      {EACCES, ErrorKind::process, ErrorKind::process},
  };
  for (const auto& c : cases) {
    const Error error = os_error(c.number, c.otherwise);
    EXPECT_EQ(error.kind, c.kind) << c.number;
    // The text depends on the number alone, so the two EACCES rows differ in kind but share their
    // words.
    EXPECT_EQ(error.text, os_error_text(c.number));
  }
}

// The kind of a failed result; nothing when it succeeded.
template <class Outcome>
std::optional<ErrorKind> status_kind(const Outcome& outcome) {
  // The kind is read only after the success check, since a succeeded outcome has no error to ask.
  // Being a template, the helper takes outcomes with different value types.
  if (outcome) return std::nullopt;
  return outcome.error_kind();
}

class ErrorKinds : public testing::SandboxTest {};

TEST_F(ErrorKinds, NameWhatWentWrongOnEveryLayer) {
  write_file(root() / "broken.json", "{\"a\": ");
  platform::HttpRequest bad_header;
  bad_header.url = "http://127.0.0.1:1/";
  // A space cannot stand in an HTTP header name. A failed connection would give the network kind,
  // so expecting invalid_argument shows that the header is judged on its own account.
  bad_header.headers = {{"Bad Name", "x"}};
  platform::HttpRequest refused;
  refused.url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/";
  // Only an upper bound: the refusal on loopback should come long before it, and a timeout would
  // not be the failure this case is about.
  refused.timeout = std::chrono::seconds(30);
  NullEventSink events;
  AppHandle app{events, std::nullopt, std::nullopt, std::filesystem::path()};
  TerminalState terminal;
  CommandContext context{app, terminal};

  struct Case {
    const char* name;
    std::function<std::optional<ErrorKind>()> kind;
    ErrorKind expected;
  };
  // The probes are functions, so they run in the loop below and not while the table is built.
  // Those that capture by reference need the requests, the context and the sandbox files to stay
  // alive until the loop ends.
  const Case cases[] = {
      {"a missing file", [&] { return status_kind(read_regular_file(root() / "missing")); },
       ErrorKind::not_found},
      {"a directory read as a file", [&] { return status_kind(read_regular_file(root())); },
       ErrorKind::io},
      {"a file that is not JSON",
       [&] { return status_kind(read_json_file_checked(root() / "broken.json")); },
       ErrorKind::invalid_data},
      {"no program", [] { return status_kind(platform::run_captured({})); }, ErrorKind::not_found},
      {"a program that is not there",
       [] { return status_kind(platform::run_captured({"velune-no-such-program-anywhere"})); },
       ErrorKind::not_found},
      {"an argument holding a NUL",
       [] {
         // The explicit length keeps the byte after the NUL. Built from the literal alone, the
         // string would end at "a" and be an ordinary argument.
         return status_kind(platform::run_captured({"velune", std::string("a\0b", 3)}));
       },
       ErrorKind::invalid_argument},
      {"a directory holding a NUL",
       [] {
         // Five bytes with the NUL in third place; without the length the directory would shrink
         // to "/t".
         return status_kind(platform::spawn_piped({{"velune"}, std::string("/t\0mp", 5), {}}));
       },
       ErrorKind::invalid_argument},
      {"a detached start without a program",
       [] { return status_kind(platform::launch_detached_as("", {"x"})); }, ErrorKind::not_found},
      {"a header name HTTP cannot carry",
       [&] { return status_kind(platform::http_request(bad_header)); },
       ErrorKind::invalid_argument},
      {"a refused connection", [&] { return status_kind(platform::http_request(refused)); },
       ErrorKind::network},
      {"an unknown command",
       [&] { return status_kind(call_command(context, "no_such_command", json::object())); },
       ErrorKind::not_found},
      {"a bad command argument",
       [&] {
         // The command exists, so the failure must come from its argument: "true" in quotes is a
         // string where a boolean is wanted.
         return status_kind(call_command(context, "update_browser_enabled",
                                         json::parse(R"({"enabled": "true"})")));
       },
       ErrorKind::invalid_argument},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind(), c.expected) << c.name;
}

// The lower layers' texts are the commands layer's, with the details in their places.
TEST(Wording, LowerLayersUseTheInstalledWordsWithTheirDetails) {
  // Details fill the {} places from left to right.
  EXPECT_EQ(words(Message::json_too_deep, {"64"}), "JSON 嵌套超过 64 层");
  EXPECT_EQ(words(Message::master_key_create_failed, {"/k/{}", "Permission denied"}),
            "无法创建主密钥文件 /k/{}：Permission denied")
      << "a detail holding the placeholder stays as it is";
  EXPECT_EQ(words(Message::foreign_directory, {"/d"}), "拒绝使用 /d：它属于其他用户（uid {}）")
      << "a missing detail leaves its place visible";
  // A detail with no place to go is dropped and does not disturb the text.
  EXPECT_EQ(words(Message::json_invalid, {"unused"}), "文件不是有效的 JSON");
}

}  // namespace
}  // namespace velune
