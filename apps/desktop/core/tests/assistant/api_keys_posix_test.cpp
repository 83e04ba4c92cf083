#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/api_keys.hpp"
#include "assistant/assistant_fixture.hpp"
#include "assistant/keyring_fixture.hpp"
#include "assistant/profile_store.hpp"
#include "platform/data_protection.hpp"
#include "workspace/workspace.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using platform::MasterKeySource;
using testing::read_file;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The master key id that a sealed key names.
std::string sealed_key_id(const std::string& sealed) {
  return sealed.substr(6, 16);
}

// The Linux key files: a master key file or the keyring, owner-only modes, owners checked.
class ApiKeyFiles : public testing::AssistantTest {};

// Sealing and reading back as such are common to both systems (api_keys_test.cpp).
TEST_F(ApiKeyFiles, SealsKeysUnderAnOwnerOnlyMasterKeyFileWhenNoSecretServiceAnswers) {
  ASSERT_TRUE(write_api_key("p", "sk-secret-1"));
  ASSERT_TRUE(write_api_key("q", "sk-secret-2"));

  const std::string sealed = read_file(key_path("p"));
  EXPECT_EQ(platform::protected_data_source(sealed), MasterKeySource::file);
  EXPECT_EQ(sealed_key_id(read_file(key_path("q"))), sealed_key_id(sealed));  // one master key
  EXPECT_EQ(read_file(master_key_path()).size(), 32u);

  EXPECT_EQ(mode_of(data_dir() / "credentials"), 0700u);
  EXPECT_EQ(mode_of(data_dir() / "credentials" / "assistant"), 0700u);
  EXPECT_EQ(mode_of(key_path("p")), 0600u);
  EXPECT_EQ(mode_of(master_key_path()), 0600u);
}

TEST_F(ApiKeyFiles, TightensLooseModesOfTheKeyFileAndItsDirectory) {
  write_file(key_path("p"), "an old key stored in the clear");
  fs::permissions(data_dir() / "credentials", fs::perms(0755));
  fs::permissions(key_path("p"), fs::perms(0644));
  ASSERT_TRUE(write_api_key("p", "sk-new"));
  EXPECT_EQ(mode_of(data_dir() / "credentials"), 0700u);
  EXPECT_EQ(mode_of(key_path("p")), 0600u);
}

// The data directory may sit where others can write (a shared XDG_DATA_HOME, or "./Velune
// Desk" without a home): one that another user made, or a link to it they planted, is
// neither read nor written.
TEST_F(ApiKeyFiles, ADataDirectoryOrLinkOfAnotherUserIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a directory of another user";
  save("p", "http://127.0.0.1:9/v1", "sk-mine");
  ASSERT_TRUE(set_workspace_cwd(root().string()));
  const std::string before = read_file(store_path());
  ASSERT_EQ(::chown(data_dir().c_str(), 65534, 65534), 0);

  EXPECT_EQ(read_api_key("p"), std::nullopt);
  EXPECT_FALSE(api_key_exists("p"));
  EXPECT_EQ(load_assistant_store().profiles.at(0).name, "Default");
  EXPECT_EQ(resolve_workspace_cwd(), home().string());
  const std::string refusal = "拒绝使用 " + data_dir().string() + "：它属于其他用户（uid 65534）";
  EXPECT_EQ(write_api_key("p", "sk-x").error(), refusal);
  EXPECT_EQ(set_workspace_cwd("/").error(), refusal);
  EXPECT_EQ(save_assistant_profile({"p", "n", "u", "m", std::nullopt}).error(), refusal);
  EXPECT_EQ(read_file(store_path()), before);

  const fs::path theirs = root() / "theirs";
  const fs::path mine = root() / "mine";
  fs::rename(data_dir(), theirs);
  fs::create_directories(mine);
  fs::create_symlink(mine, data_dir());
  ASSERT_EQ(::lchown(data_dir().c_str(), 65534, 65534), 0);
  EXPECT_EQ(write_api_key("p", "sk-x").error(), refusal);
  EXPECT_TRUE(fs::is_empty(mine));
  ASSERT_EQ(::lchown(data_dir().c_str(), 0, 0), 0);  // a link of our own is followed
  ASSERT_TRUE(write_api_key("p", "sk-y"));
  EXPECT_EQ(read_api_key("p"), "sk-y");
}

TEST_F(ApiKeyFiles, NoLinkOfAnotherUserIsFollowedAndLooseDataDirectoriesAreTightened) {
  fs::create_directories(data_dir());
  fs::permissions(data_dir(), fs::perms(0777));
  ASSERT_TRUE(write_api_key("p", "sk"));
  EXPECT_EQ(mode_of(data_dir()), 0755u);

  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  const fs::path victim = root() / "victim";
  fs::create_directories(victim);
  fs::permissions(victim, fs::perms(0755));
  fs::remove_all(data_dir() / "credentials");
  fs::create_symlink(victim, data_dir() / "credentials");
  ASSERT_EQ(::lchown((data_dir() / "credentials").c_str(), 65534, 65534), 0);
  const Status refused = write_api_key("p", "sk");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("它属于其他用户（uid 65534）"), std::string::npos)
      << refused.error();
  EXPECT_EQ(mode_of(victim), 0755u);
  EXPECT_TRUE(fs::is_empty(victim));
}

// A tampered key is common to both systems (api_keys_test.cpp).
TEST_F(ApiKeyFiles, AKeySealedUnderAnotherOrNoMasterKeyReadsAsNoKey) {
  ASSERT_TRUE(write_api_key("p", "sk-secret"));
  const std::string master = read_file(master_key_path());
  write_file(master_key_path(), std::string(32, 'x'));  // a different master key
  EXPECT_EQ(read_api_key("p"), std::nullopt);

  fs::remove(master_key_path());
  EXPECT_EQ(read_api_key("p"), std::nullopt);
  write_file(master_key_path(), master);
  EXPECT_EQ(read_api_key("p"), "sk-secret");
}

TEST_F(ApiKeyFiles, ADamagedMasterKeyFileIsReportedNotReplaced) {
  write_file(master_key_path(), "short");
  auto written = write_api_key("p", "sk-secret");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("master.key"), std::string::npos) << written.error();
  EXPECT_EQ(written.error().find("sk-secret"), std::string::npos);
  EXPECT_EQ(read_file(master_key_path()), "short");
}

// libsecret's calls can wait for a bus that never answers; the deadline ends the wait.
// The file key stands in only where no Secret Service exists at all: no bus, or a bus on
// which nothing provides the service. A bus that does not answer may have a keyring behind
// it, so nothing is sealed then, and nothing falls back to the file.
TEST_F(ApiKeyFiles, OnlyAnAbsentSecretServiceFallsBackToTheFileKey) {
  platform::ProtectionOptions options{master_key_path()};
  options.secret_service_deadline = std::chrono::milliseconds(300);

  testing::SilentBus silent(root() / "silent-bus");
  set_env("DBUS_SESSION_BUS_ADDRESS", silent.address());
  auto refused = platform::protect_data("sk-secret", options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error(),
      "系统钥匙环（Secret Service）没有及时响应，API Key 未保存；请确认钥匙环已启动并解锁后重试");
  EXPECT_FALSE(fs::exists(master_key_path()));

  testing::BareBus bare(root() / "bare");
  ASSERT_FALSE(bare.address().empty()) << "dbus-daemon did not start";
  set_env("DBUS_SESSION_BUS_ADDRESS", bare.address());
  options.secret_service_deadline = std::chrono::seconds(10);  // a busy machine still answers
  auto sealed = platform::protect_data("sk-secret", options);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(platform::protected_data_source(sealed.value()), MasterKeySource::file);
  EXPECT_EQ(platform::unprotect_data(sealed.value(), options), "sk-secret");

  // What the keyring sealed is never sealed again under the weaker file key.
  options.keep_secret_service = true;
  auto kept = platform::protect_data("sk-other", options);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(),
            "这个 API Key 原先由系统钥匙环保护，但现在找不到 Secret Service；为免降低保护，"
            "API Key 未保存。请在钥匙环可用时重试");
}

}  // namespace
}  // namespace velune
