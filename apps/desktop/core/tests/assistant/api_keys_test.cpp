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

// Whatever an id is, a key is either refused or saved where it reads back: Windows takes names
// such as "NUL.key" or "com1.key" for devices, where a key would vanish.
TEST_F(ApiKeys, AKeyIsRefusedOrReadsBackWhateverTheId) {
  const char* ids[] = {"NUL",         "nul",      "CON",     "Aux",  "PRN",   "COM1",
                       "lpt9",        "CONIN$",   "CONOUT$", "nul ", "NUL.x", "COM¹",
                       "con.profile", "nullable", "COM10",   "p"};
  for (const std::string id : ids) {
    SCOPED_TRACE(id);
    const Status written = write_api_key(id, "sk-" + id);
    if (!written) {
      EXPECT_EQ(written.error(), refused_profile_id_text());
      EXPECT_EQ(read_api_key(id), std::nullopt);
      continue;
    }
    EXPECT_EQ(read_api_key(id), "sk-" + id);
    const auto path = assistant_key_path(id);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), key_path("p").parent_path());
    std::error_code ec;
    EXPECT_TRUE(fs::is_regular_file(*path, ec)) << "the key went elsewhere";
  }
  EXPECT_EQ(read_api_key("nullable"), "sk-nullable");  // ordinary names stay allowed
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
