// API keys on either system: sealed by the system's backend, never in the clear on disk,
// read back as saved; a key written in the clear by hand is read as its text.

#include <gtest/gtest.h>

#include "assistant/api_keys.hpp"
#include "assistant/assistant_fixture.hpp"
#include "platform/data_protection.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class ApiKeys : public testing::AssistantTest {};

TEST_F(ApiKeys, SealsEachKeySoNoFileHoldsItInTheClearAndReadsItBack) {
  ASSERT_TRUE(write_api_key("p", "sk-secret-1"));
  ASSERT_TRUE(write_api_key("q", "sk-secret-2"));
  for (const auto& entry : fs::recursive_directory_iterator(data_dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find("sk-secret"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(platform::is_protected_data(read_file(key_path("p"))));
  EXPECT_EQ(read_api_key("p"), "sk-secret-1");
  EXPECT_EQ(read_api_key("q"), "sk-secret-2");
}

TEST_F(ApiKeys, ReplacesAKeyFileWhole) {
  write_file(key_path("p"), "an old key stored in the clear, much longer than the new one");
  ASSERT_TRUE(write_api_key("p", "sk-new"));
  EXPECT_EQ(read_api_key("p"), "sk-new");
  ASSERT_TRUE(write_api_key("p", "sk-newer"));
  EXPECT_EQ(read_api_key("p"), "sk-newer");
}

TEST_F(ApiKeys, ReadsAKeyStoredInTheClearAsItsUtf8Text) {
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

TEST_F(ApiKeys, ATamperedSealedKeyReadsAsNoKey) {
  ASSERT_TRUE(write_api_key("p", "sk-secret"));
  const std::string sealed = read_file(key_path("p"));
  std::string tampered = sealed;
  tampered.back() = static_cast<char>(tampered.back() ^ 1);
  write_file(key_path("p"), tampered);
  EXPECT_EQ(read_api_key("p"), std::nullopt);
  write_file(key_path("p"), sealed);
  EXPECT_EQ(read_api_key("p"), "sk-secret");
}

}  // namespace
}  // namespace velune
