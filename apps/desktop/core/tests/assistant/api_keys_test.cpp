#include <gtest/gtest.h>
#include <sys/stat.h>

#include "assistant/api_keys.hpp"
#include "assistant/assistant_fixture.hpp"
#include "platform/data_protection.hpp"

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

class ApiKeyFiles : public testing::AssistantTest {};

TEST_F(ApiKeyFiles, SealsKeysUnderAnOwnerOnlyMasterKeyFileWhenNoSecretServiceAnswers) {
  ASSERT_TRUE(write_api_key("p", "sk-secret-1"));
  ASSERT_TRUE(write_api_key("q", "sk-secret-2"));

  const std::string sealed = read_file(key_path("p"));
  EXPECT_EQ(platform::protected_data_source(sealed), MasterKeySource::file);
  EXPECT_EQ(sealed.find("sk-secret"), std::string::npos);
  EXPECT_EQ(sealed_key_id(read_file(key_path("q"))), sealed_key_id(sealed));  // one master key
  EXPECT_EQ(read_file(master_key_path()).size(), 32u);

  EXPECT_EQ(mode_of(data_dir() / "credentials"), 0700u);
  EXPECT_EQ(mode_of(data_dir() / "credentials" / "assistant"), 0700u);
  EXPECT_EQ(mode_of(key_path("p")), 0600u);
  EXPECT_EQ(mode_of(master_key_path()), 0600u);
  for (const auto& entry : fs::recursive_directory_iterator(data_dir() / "credentials")) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }

  EXPECT_EQ(read_api_key("p"), "sk-secret-1");
  EXPECT_EQ(read_api_key("q"), "sk-secret-2");
}

TEST_F(ApiKeyFiles, ReplacesAKeyFileWholeAndTightensLooseModes) {
  write_file(key_path("p"), "an old key stored in the clear, much longer than the new one");
  fs::permissions(data_dir() / "credentials", fs::perms(0755));
  fs::permissions(key_path("p"), fs::perms(0644));
  ASSERT_TRUE(write_api_key("p", "sk-new"));
  EXPECT_EQ(read_api_key("p"), "sk-new");
  EXPECT_EQ(mode_of(data_dir() / "credentials"), 0700u);
  EXPECT_EQ(mode_of(key_path("p")), 0600u);
}

TEST_F(ApiKeyFiles, ReadsAKeyStoredInTheClearAsItsUtf8Text) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"sk-plain", "sk-plain"},
      {" sk-plain\n", " sk-plain\n"},  // not trimmed
      {"", ""},                        // an empty file is an empty key
      {"密钥", "密钥"},
      {"sk-\xFF\xFE", std::nullopt},  // neither sealed nor UTF-8
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    write_file(key_path("p"), bytes);
    EXPECT_EQ(read_api_key("p"), expected);
  }
  EXPECT_EQ(read_api_key("missing"), std::nullopt);
}

TEST_F(ApiKeyFiles, ASealedKeyThatDoesNotOpenReadsAsNoKey) {
  ASSERT_TRUE(write_api_key("p", "sk-secret"));
  const std::string sealed = read_file(key_path("p"));

  std::string tampered = sealed;
  tampered.back() = static_cast<char>(tampered.back() ^ 1);
  write_file(key_path("p"), tampered);
  EXPECT_EQ(read_api_key("p"), std::nullopt);

  write_file(key_path("p"), sealed);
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
TEST_F(ApiKeyFiles, FallsBackToTheMasterKeyFileWhenTheBusNeverAnswers) {
  testing::SilentBus bus(root() / "silent-bus");
  set_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const platform::ProtectionOptions options{master_key_path(), std::chrono::milliseconds(200)};
  auto sealed = platform::protect_data("sk-secret", options);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(platform::protected_data_source(sealed.value()), MasterKeySource::file);
  EXPECT_EQ(platform::unprotect_data(sealed.value(), options), "sk-secret");
}

}  // namespace
}  // namespace velune
