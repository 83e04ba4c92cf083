// The update check in curl's words (WinHTTP's do not name the host), and what becomes of it when
// libcurl, loaded on the first request, cannot be loaded.

#include <gtest/gtest.h>

#include "cli/desk_update.hpp"
#include "support/desk_session.hpp"
#include "support/raw_listener.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

class DeskUpdateCurl : public testing::SandboxTest {};

TEST_F(DeskUpdateCurl, NamesTheUnreachableHostInItsError) {
  set_env("VELUNE_DESK_DOWNLOAD_SERVER",
          "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  auto update = check_desk_update();
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().find("127.0.0.1"), std::string::npos) << update.error();
}

// The loader reads its search path once, at start, so the broken copy goes to a new process.
TEST_F(DeskUpdateCurl, AnHttpLibraryThatCannotLoadFailsEachRequestAndNothingElse) {
  write_file(root() / "libs" / "libcurl.so.4", "not a library");
  set_env("LD_LIBRARY_PATH", (root() / "libs").string());
  set_env("VELUNE_DESK_DOWNLOAD_SERVER",
          "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  testing::DeskSession desk;
  for (int request = 0; request < 2; ++request) {
    const std::string error = desk.error_of("check_desk_update");
    EXPECT_NE(error.find("libcurl.so.4"), std::string::npos) << error;
  }
  const ordered_json info = desk.call("get_velune_info");
  ASSERT_TRUE(info.contains("ok")) << info.dump();
  EXPECT_TRUE(info["ok"]["npmLatest"].is_null()) << info.dump();
}

}  // namespace
}  // namespace velune
