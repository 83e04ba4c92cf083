// Keys sealed under a master key kept in a real Secret Service (gnome-keyring-daemon in a
// private D-Bus session). The core runs in desk-invoke so this process never joins the bus.

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat_server.hpp"
#include "assistant/keyring_fixture.hpp"
#include "common/json.hpp"
#include "platform/data_protection.hpp"

namespace velune {
namespace {

using platform::MasterKeySource;
using testing::read_file;
using testing::run_desk_invoke;

// Every test gets a private keyring of its own, and the stored address reaches the core only
// through the environment of the processes it starts. A test picks what the core will see by
// calling use_keyring(), use_no_bus() or setting another bus address just before a run, and can
// change it between runs.
class SecretServiceKeys : public testing::AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies and
    // helpers may dereference m_keyring without a check. TearDown still runs after a skip, and
    // resetting the null pointer there does nothing.
    if (!testing::PrivateKeyring::daemon_installed()) {
      GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    }
    m_keyring = std::make_unique<testing::PrivateKeyring>(root() / "session");
    ASSERT_FALSE(m_keyring->bus_address().empty()) << m_keyring->problem();
  }
  void TearDown() override {
    // The session directory lies under root(), so the keyring has to go before the base class
    // tears down its own set-up.
    m_keyring.reset();
    AssistantTest::TearDown();
  }

  void use_keyring() { set_env("DBUS_SESSION_BUS_ADDRESS", m_keyring->bus_address()); }
  const std::string& keyring_address() const { return m_keyring->bus_address(); }
  // The address is well formed but names a socket that no test creates, so connecting fails. That
  // differs from BareBus, where a bus does answer.
  void use_no_bus() {
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
  }

  // The id doubles as the name. The caller gets the whole process output, since a refusal shows in
  // the exit code and in the text on standard output.
  testing::ProcessOutput save_with_key(const std::string& id, const std::string& url,
                                       const std::string& key) {
    const json args = {
        {"profile", {{"id", id}, {"name", id}, {"apiUrl", url}, {"model", "m"}, {"apiKey", key}}}};
    return run_desk_invoke({"save_assistant_profile", args.dump()});
  }

  testing::ProcessOutput chat() {
    return run_desk_invoke({"assistant_chat", R"({"message":"hi","mode":"chat"})"});
  }

 private:
  std::unique_ptr<testing::PrivateKeyring> m_keyring;
};

TEST_F(SecretServiceKeys, SealsKeysUnderAMasterKeyThatOnlyTheKeyringHolds) {
  testing::ChatServer server;
  use_keyring();
  const auto first = save_with_key("one", server.base_url(), "sk-ring-1");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(first.out, R"({"id":"one","name":"one","apiUrl":")" + server.base_url() +
                           R"(","model":"m","hasApiKey":true})"
                           "\n");
  ASSERT_EQ(save_with_key("two", server.base_url(), "sk-ring-2").exit_code, 0);

  const std::string sealed_one = read_file(key_path("one"));
  const std::string sealed_two = read_file(key_path("two"));
  EXPECT_EQ(platform::protected_data_source(sealed_one), MasterKeySource::secret_service);
  // Sixteen bytes from offset 6 agree although the two API keys differ.
  EXPECT_EQ(sealed_one.substr(6, 16), sealed_two.substr(6, 16));  // one master key, reused
  EXPECT_EQ(sealed_one.find("sk-ring"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(master_key_path()));

  const auto answered = chat();
  EXPECT_EQ(answered.out, "\"ok\"\n") << answered.err;
  ASSERT_EQ(server.requests().size(), 1u);
  // The chat names no profile, so it uses the active one, which is "two" because it was saved
  // last.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-ring-2");

  // Without the keyring nothing on disk opens the key, and the chat says why.
  use_no_bus();
  EXPECT_EQ(chat().out,
            "\"API Key 由系统钥匙环保护，但钥匙环当前不可用、已锁定或没有及时响应，无法读取；"
            "请解锁钥匙环后重试\"\n");
  // The count is still 1, so the failed chat stopped before it sent a request.
  EXPECT_EQ(server.requests().size(), 1u);

  // Nor is it sealed again under the file key where no Secret Service exists now.
  testing::BareBus bare(root() / "bare");
  ASSERT_FALSE(bare.address().empty());
  set_env("DBUS_SESSION_BUS_ADDRESS", bare.address());
  const auto weaker = save_with_key("two", server.base_url(), "sk-ring-3");
  EXPECT_EQ(weaker.exit_code, 1);
  EXPECT_NE(weaker.out.find("为免降低保护"), std::string::npos) << weaker.out;
  // The refused save leaves the earlier key file byte for byte, so "sk-ring-2" is not lost to a
  // half-done replacement.
  EXPECT_EQ(read_file(key_path("two")), sealed_two);
  EXPECT_FALSE(std::filesystem::exists(master_key_path()));
}

TEST_F(SecretServiceKeys, ALockedKeyringRefusesTheSaveAndNothingFallsBackToTheFile) {
  testing::ChatServer server;
  use_keyring();
  ASSERT_EQ(save_with_key("one", server.base_url(), "sk-ring-1").exit_code, 0);
  const std::string sealed = read_file(key_path("one"));
  // Locking comes after a first save that worked, so the refusal below concerns a keyring that
  // already served this profile and not one that was never set up.
  ASSERT_TRUE(testing::lock_keyring(keyring_address()));

  const auto refused = save_with_key("one", server.base_url(), "sk-ring-2");
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("钥匙环"), std::string::npos) << refused.out;
  EXPECT_EQ(read_file(key_path("one")), sealed);
  EXPECT_FALSE(std::filesystem::exists(master_key_path()));
}

TEST_F(SecretServiceKeys, AKeySealedUnderTheFileKeyMovesToTheKeyringOnItsNextSave) {
  testing::ChatServer server;
  // save() runs in this process before use_keyring(), and the assertion after it confirms the
  // starting point: without a key sealed under the file key, the move tested below would prove
  // nothing.
  save("early", server.base_url(), "sk-from-file");
  ASSERT_EQ(platform::protected_data_source(read_file(key_path("early"))), MasterKeySource::file);
  use_keyring();
  ASSERT_EQ(save_with_key("early", server.base_url(), "sk-in-ring").exit_code, 0);
  EXPECT_EQ(platform::protected_data_source(read_file(key_path("early"))),
            MasterKeySource::secret_service);
  EXPECT_EQ(chat().out, "\"ok\"\n");
  ASSERT_EQ(server.requests().size(), 1u);
  // The new key must also open again in a separate process, which shows that the changed source is
  // usable and not just recorded.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-in-ring");
}

TEST_F(SecretServiceKeys, KeysSealedBeforeTheKeyringAnsweredStayReadable) {
  testing::ChatServer server;
  save("early", server.base_url(), "sk-from-file");
  ASSERT_EQ(platform::protected_data_source(read_file(key_path("early"))), MasterKeySource::file);

  use_keyring();
  EXPECT_EQ(chat().out, "\"ok\"\n");
  ASSERT_EQ(server.requests().size(), 1u);
  // The source is read from each sealed file, so a reachable keyring does not stop the core from
  // opening a key that was sealed under the file key.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-from-file");
}

}  // namespace
}  // namespace velune
