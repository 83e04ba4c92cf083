/*
 * Runs the D-Bus endpoints that the assistant tests aim the program at: a bus with an unlocked
 * keyring, a bus without a Secret Service, and a socket where requests go unanswered. The
 * constructors start everything and the destructors stop it, so an address is usable just while
 * its object lives. The two daemon-backed classes take their address from the line dbus-daemon
 * prints and leave it empty if startup fails, so a test has to look at it before use.
 * lock_keyring() is separate and works through a bus address alone.
 */
#include "assistant/keyring_fixture.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "assistant/assistant_fixture.hpp"
#include "common/gobject_ptr.hpp"
#include "support/wait.hpp"

namespace velune::testing {

namespace fs = std::filesystem;

// No session bus answers here, so keys are sealed under the master key file.
void AssistantTest::keep_off_the_keyring() {
  // Pointing at a path with no socket is stronger than unsetting the variable: GLib would then
  // look for the user's own bus under XDG_RUNTIME_DIR.
  set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
}

// ---- PrivateKeyring ------------------------------------------------------------------------

struct PrivateKeyring::Child {
  GObjectPtr<GSubprocess> process;
  // Force-exit just sends the kill signal. The wait makes sure the process is gone before the
  // destructor returns, so it no longer uses the test's directory. The pointer is null if the
  // spawn failed or was not reached.
  ~Child() {
    if (!process) return;
    g_subprocess_force_exit(process.get());
    g_subprocess_wait(process.get(), nullptr, nullptr);
  }
};

bool PrivateKeyring::daemon_installed() {
  GCharPtr path(g_find_program_in_path("gnome-keyring-daemon"));
  return path != nullptr;
}

// Both Child objects exist before anything can fail, so each early return below leaves an object
// the destructor can tear down. A return after the bus has started still stops that bus.
PrivateKeyring::PrivateKeyring(const fs::path& dir)
    : m_bus(std::make_unique<Child>()), m_keyring(std::make_unique<Child>()) {
  fs::create_directories(dir / "run");
  // XDG_RUNTIME_DIR, which this becomes for the keyring daemon, has to be accessible to its owner
  // alone.
  fs::permissions(dir / "run", fs::perms::owner_all);
  GErrorPtr error;

  GObjectPtr<GSubprocessLauncher> bus_launcher(
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
  const std::string listen = "--address=unix:path=" + (dir / "bus").string();
  // With --nofork the daemon stays our direct child, so killing the child kills the bus.
  // --print-address=1 writes the address to descriptor 1, the piped standard output.
  m_bus->process.reset(g_subprocess_launcher_spawn(bus_launcher.get(), error.out(), "dbus-daemon",
                                                   "--session", "--nofork", "--print-address=1",
                                                   listen.c_str(), nullptr));
  if (!m_bus->process) {
    m_problem = "dbus-daemon: " + error.message();
    return;
  }
  GObjectPtr<GDataInputStream> out(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_bus->process.get())));
  // Blocks until the daemon prints its address, by which time it is listening, so no polling is
  // needed here. If the daemon exits first, the pipe ends and the line is null.
  GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, error.out()));
  if (!line) {
    m_problem = "dbus-daemon printed no address";
    return;
  }
  const std::string address = line.get();

  GObjectPtr<GSubprocessLauncher> keyring_launcher(
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
  // Set on the launcher, so the keyring daemon alone sees these values and the test process keeps
  // its own environment.
  g_subprocess_launcher_setenv(keyring_launcher.get(), "DBUS_SESSION_BUS_ADDRESS", address.c_str(),
                               TRUE);
  // The daemon keeps its control socket below this directory. A private one keeps it apart from a
  // keyring daemon already running for the user.
  g_subprocess_launcher_setenv(keyring_launcher.get(), "XDG_RUNTIME_DIR", (dir / "run").c_str(),
                               TRUE);
  m_keyring->process.reset(
      g_subprocess_launcher_spawn(keyring_launcher.get(), error.out(), "gnome-keyring-daemon",
                                  "--foreground", "--unlock", "--components=secrets", nullptr));
  if (!m_keyring->process) {
    m_problem = "gnome-keyring-daemon: " + error.message();
    return;
  }
  // The login keyring is created, or unlocked, with the password read from standard input.
  GOutputStream* in = g_subprocess_get_stdin_pipe(m_keyring->process.get());
  // The 13 bytes are exactly "test-password", without a newline or terminator, which would become
  // part of the password. Closing the pipe afterwards gives the daemon the end of input it reads
  // up to.
  g_output_stream_write_all(in, "test-password", 13, nullptr, nullptr, nullptr);
  g_output_stream_close(in, nullptr, nullptr);

  // Set before the wait because wait_for_secret_service() connects to m_address. It is cleared
  // again on failure so that callers see an empty address.
  m_address = address;
  if (!wait_for_secret_service()) {
    m_problem = "the Secret Service did not come up on the private bus";
    m_address.clear();
  }
}

PrivateKeyring::~PrivateKeyring() {
  // The keyring daemon is a client of the bus, so it goes first.
  m_keyring.reset();
  m_bus.reset();
}

// A private connection, so this process never holds GLib's shared session bus.
bool PrivateKeyring::wait_for_secret_service() {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      m_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!bus) return false;
  const bool ready = testing::eventually([&] {
    // The bus itself answers NameHasOwner, and asking does not start a service. A failed call
    // counts as not ready yet.
    GVariant* owned = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!owned) return false;
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (!has_owner) return false;
    // Calls go to the running daemon only: asking before it owns the name would start another.
    GVariant* alias = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!alias) return false;
    // "&o" borrows the string from the reply, so the comparison has to come before the unref.
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    // The service answers "/" for an alias that names no collection. Owning the bus name is
    // therefore not enough: the default collection must exist too, or storing a key could fail.
    const bool named = path && std::strcmp(path, "/") != 0;
    g_variant_unref(alias);
    return named;
  });
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return ready;
}

// ---- BareBus -------------------------------------------------------------------------------

BareBus::BareBus(const fs::path& dir) {
  // The standard session configuration, listening on our socket, with no service to start.
  fs::create_directories(dir / "no-services");
  std::string config = read_file("/usr/share/dbus-1/session.conf");
  const auto replace = [&config](const std::string& from, const std::string& to) {
    const auto at = config.find(from);
    if (at != std::string::npos) config.replace(at, from.size(), to);
    return at != std::string::npos;
  };
  // Both texts must be found, or no daemon is started. The first puts the socket in our directory;
  // the second swaps the standard service directories for an empty one, so the bus cannot start a
  // Secret Service on demand.
  if (!replace("<listen>unix:tmpdir=/tmp</listen>",
               "<listen>unix:path=" + (dir / "bare-bus").string() + "</listen>") ||
      !replace("<standard_session_servicedirs />",
               "<servicedir>" + (dir / "no-services").string() + "</servicedir>")) {
    return;
  }
  const fs::path config_file = dir / "bare-bus.conf";
  std::FILE* file = std::fopen(config_file.c_str(), "w");
  if (!file) return;
  std::fputs(config.c_str(), file);
  std::fclose(file);
  const std::string config_arg = "--config-file=" + config_file.string();
  GError* error = nullptr;
  m_process = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                             G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                               &error, "dbus-daemon", config_arg.c_str(), "--nofork",
                               "--print-address=1", nullptr);
  if (!m_process) {
    g_error_free(error);
    return;
  }
  GObjectPtr<GDataInputStream> out(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process)));
  GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
  // If the daemon ended without printing, the address stays empty, but m_process is still set and
  // the destructor reaps it.
  if (line) m_address = line.get();
}

BareBus::~BareBus() {
  if (!m_process) return;
  g_subprocess_force_exit(m_process);
  g_subprocess_wait(m_process, nullptr, nullptr);
  g_object_unref(m_process);
}

// Reads the Collections property and hands the whole list to Lock. True means that Lock was
// answered without a D-Bus error; if the property cannot be read, Lock is not called and the
// result is false.
bool lock_keyring(const std::string& bus_address) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!bus) return false;
  GVariant* collections = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool locked = false;
  if (collections) {
    GVariant* inner = nullptr;
    g_variant_get(collections, "(v)", &inner);
    // Get wraps the value in a variant. Unpacked, it is an array of object paths, and the
    // one-element tuple around it gives the "(ao)" that Lock takes.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "Lock", g_variant_new_tuple(&inner, 1),
        G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    locked = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_variant_unref(collections);
  }
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return locked;
}

// ---- SilentBus -----------------------------------------------------------------------------

SilentBus::SilentBus(const fs::path& socket_path) : m_path(socket_path) {
  // The socket listens but accept() is never called. The kernel still completes connections while
  // the backlog has room, so a client connects and then waits for a reply that does not come.
  // Close-on-exec keeps spawned children from holding the socket open.
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
  ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(m_fd, 16);
}

// Closing the descriptor does not remove the socket file, so it is unlinked as well.
SilentBus::~SilentBus() {
  ::close(m_fd);
  ::unlink(m_path.c_str());
}

std::string SilentBus::address() const {
  return "unix:path=" + m_path.string();
}

}  // namespace velune::testing
