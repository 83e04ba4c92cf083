// The update check in curl's words (WinHTTP's do not name the host).

#include <gtest/gtest.h>

#include "cli/desk_update.hpp"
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

}  // namespace
}  // namespace velune
