// Stored profiles whose key file has a name that Windows cannot hold.

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.hpp"
#include "assistant/profile_store.hpp"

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

}  // namespace
}  // namespace velune
