// Known folders and the places built on them; under Wine they lie in the prefix under build/.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "cli/paths.hpp"
#include "common/json.hpp"
#include "platform/app_dirs.hpp"
#include "platform/user_dirs.hpp"
#include "support/test_env.hpp"
#include "win_test_support.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::ScopedWinEnv;

// The folder the system's own variable names, as the shell and installers see it.
fs::path env_folder(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH * 4);
  return n > 0 && n < MAX_PATH * 4 ? fs::path(std::wstring(buffer, n)) : fs::path();
}

TEST(WindowsKnownFolders, AreTheFoldersTheSystemNamesForTheUser) {
  const auto local = platform::state_home();
  const auto roaming = platform::data_home();
  const auto profile = platform::home_dir();
  ASSERT_TRUE(local && roaming && profile);
  EXPECT_TRUE(local->is_absolute());
  EXPECT_TRUE(fs::equivalent(*local, env_folder(L"LOCALAPPDATA")));
  EXPECT_TRUE(fs::equivalent(*roaming, env_folder(L"APPDATA")));
  EXPECT_TRUE(fs::equivalent(*profile, env_folder(L"USERPROFILE")));
}

TEST(WindowsKnownFolders, PlaceTheDataAndTheConfiguration) {
  EXPECT_EQ(desk_data_dir(), *platform::data_home() / "Velune Desk");
  {
    const ScopedWinEnv unset(L"VELUNE_CONFIG_DIR", std::nullopt);
    EXPECT_EQ(velune_config_dir(), *platform::home_dir() / ".velune");
  }
  const ScopedWinEnv set(L"VELUNE_CONFIG_DIR", L"C:\\velune cfg");
  EXPECT_EQ(velune_config_dir(), fs::path(L"C:\\velune cfg\\.velune"));
}

// The sandbox's folders are the known folders of the test and of the children it starts, so a
// test never sees state another left in the prefix's shared profile.
class WindowsSandbox : public testing::SandboxTest {};

TEST_F(WindowsSandbox, ChildrenKeepTheirStateInTheTestsOwnFolders) {
  const auto fresh = testing::run_desk_invoke({"get_workspace_cwd"});
  ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_EQ(json::parse(fresh.out), json(home().string()));

  // A folder that exists: the workspace must be one.
  const auto set =
      testing::run_desk_invoke({"set_workspace_cwd", json{{"cwd", home().string()}}.dump()});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_TRUE(fs::exists(data_dir() / "workspace.json"));
  EXPECT_EQ(data_dir(), root() / "roaming-app-data" / "Velune Desk");
}

}  // namespace
}  // namespace velune
