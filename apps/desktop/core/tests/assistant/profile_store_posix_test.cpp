// Stored profiles whose key file has a name that Windows cannot hold.

#include <gtest/gtest.h>

#include "assistant/api_keys.hpp"
#include "assistant/assistant_fixture.hpp"
#include "assistant/profile_store.hpp"
#include "support/in_child_posix.hpp"

namespace velune {
namespace {

class StoredProfileIds : public testing::AssistantTest {};

// The file is there, under the name the id would give; it is still not the profile's key.
TEST_F(StoredProfileIds, WithoutAKeyPathHaveNoKey) {
  write_store(R"({"version":1,"active_profile_id":"a:b","profiles":[
    {"id":"a:b","name":"A","apiUrl":"u","model":"m","hasApiKey":true}]})");
  write_file(data_dir() / "credentials" / "assistant" / "a:b.key", "sk");
  EXPECT_FALSE(get_assistant_profiles()[0].has_api_key);
  EXPECT_EQ(active_profile_with_key().outcome, ActiveProfileWithKey::Outcome::no_key);
}

class ProfileStoreWrites : public testing::AssistantTest {};

TEST_F(ProfileStoreWrites, AFailedStoreWriteReportsTheSystemErrorAndKeepsTheKey) {
  // A child whose files stop at 1 KiB: room for the key, not for a store with a long name.
  const std::string name(4000, 'n');
  const auto answer = testing::run_in_child(
      [] { return testing::limit_file_size(1024); },
      [&] {
        auto saved = save_assistant_profile({"a", name, "http://a", "m", "sk-a"});
        return saved ? std::string("saved") : saved.error();
      });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "File too large");
  EXPECT_EQ(read_api_key("a"), "sk-a");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "desk-assistant-v1.json"));
  EXPECT_EQ(testing::names_in(data_dir()), std::vector<std::string>{"credentials"});
}

}  // namespace
}  // namespace velune
