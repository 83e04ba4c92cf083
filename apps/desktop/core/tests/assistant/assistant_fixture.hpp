#pragma once
// The assistant tests' sandbox: API keys are protected as the system's backend does where
// no keyring answers (under the master key file on Linux, by the data-protection API on
// Windows).

#include <filesystem>
#include <optional>
#include <string>

#include "assistant/profile_types.hpp"
#include "common/json.hpp"
#include "support/test_env.hpp"

namespace velune::testing {

class AssistantTest : public SandboxTest {
 protected:
  void SetUp() override;

  // Writes the store file as given.
  void write_store(const std::string& text);
  // Saves a profile and fails the test if that fails; answers the saved profile.
  AssistantProfile save(const std::string& id, const std::string& api_url,
                        std::optional<std::string> key, const std::string& model = "m-1");

  std::filesystem::path store_path() const;
  std::filesystem::path key_path(const std::string& id) const;
  std::filesystem::path master_key_path() const;

 private:
  // Each system's part: keeps any keyring of the machine out of the test.
  void keep_off_the_keyring();
};

// A profile "p1" for the chat endpoint at `api_url`, carrying `key`, as the page saves one: for
// the tests that look for the key where it must not be.
ordered_json canary_profile(const std::string& api_url, const std::string& key);

}  // namespace velune::testing
