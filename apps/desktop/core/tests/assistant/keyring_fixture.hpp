#pragma once
// The Linux assistant tests' keyring pieces: a private keyring for the tests that want one,
// and buses on which the Secret Service is missing or never answers.

#include <filesystem>
#include <memory>
#include <string>

typedef struct _GSubprocess GSubprocess;

namespace velune::testing {

// dbus-daemon and gnome-keyring-daemon in a private session, the login keyring unlocked
// with a known password. Both are this test's children and are stopped with it.
class PrivateKeyring {
 public:
  static bool daemon_installed();

  // `dir` holds the bus socket and the runtime directory; keyrings go to XDG_DATA_HOME.
  explicit PrivateKeyring(const std::filesystem::path& dir);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Empty when the session could not be started; `problem()` then says why.
  const std::string& bus_address() const { return m_address; }
  const std::string& problem() const { return m_problem; }

 private:
  struct Child;
  bool wait_for_secret_service();

  std::string m_address;
  std::string m_problem;
  std::unique_ptr<Child> m_bus;
  std::unique_ptr<Child> m_keyring;
};

// A private dbus-daemon on which nothing provides or can start the Secret Service.
class BareBus {
 public:
  explicit BareBus(const std::filesystem::path& dir);
  ~BareBus();
  BareBus(const BareBus&) = delete;
  BareBus& operator=(const BareBus&) = delete;
  // Empty when the daemon could not be started.
  const std::string& address() const { return m_address; }

 private:
  std::string m_address;
  GSubprocess* m_process = nullptr;
};

// Locks every collection of the Secret Service on `bus_address`; false when that failed.
bool lock_keyring(const std::string& bus_address);

// "unix:path=" of a socket that accepts connections and never answers.
class SilentBus {
 public:
  explicit SilentBus(const std::filesystem::path& socket_path);
  ~SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  std::string address() const;

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
};

}  // namespace velune::testing
