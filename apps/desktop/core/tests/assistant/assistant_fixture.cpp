/*
 * Gives the assistant tests a sandboxed data directory in which profiles go through the real store
 * functions. The path helpers name the files kept there, so a test can plant or inspect them
 * directly. SetUp prepares the sandbox first and then shuts out the keyring, before a test saves
 * its first key.
 */
#include "assistant/assistant_fixture.hpp"

#include "assistant/profile_store.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

void AssistantTest::SetUp() {
  SandboxTest::SetUp();
  keep_off_the_keyring();
}

void AssistantTest::write_store(const std::string& text) {
  write_file(store_path(), text);
}

AssistantProfile AssistantTest::save(const std::string& id, const std::string& api_url,
                                     std::optional<std::string> key, const std::string& model) {
  SaveProfileInput input{id, "Profile " + id, api_url, model, std::move(key)};
  auto saved = save_assistant_profile(input);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
  // The empty profile only lets the caller go on: EXPECT_TRUE has already failed the test.
  return saved.ok() ? saved.value() : AssistantProfile{};
}

fs::path AssistantTest::store_path() const {
  return data_dir() / "desk-assistant-v1.json";
}

fs::path AssistantTest::key_path(const std::string& id) const {
  return data_dir() / "credentials" / "assistant" / (id + ".key");
}

fs::path AssistantTest::master_key_path() const {
  return data_dir() / "credentials" / "master.key";
}

ordered_json canary_profile(const std::string& api_url, const std::string& key) {
  return {{"id", "p1"}, {"name", "Canary"}, {"apiUrl", api_url}, {"model", "m"}, {"apiKey", key}};
}

}  // namespace velune::testing
