// Where the master key lives on Linux: in the Secret Service (libsecret), or in an owner-only
// file where no Secret Service exists. The sealing itself is platform/seal_format.

#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/file_io.hpp"
#include "common/gobject_ptr.hpp"
#include "common/text.hpp"
#include "common/wording.hpp"
#include "platform/seal_format.hpp"

namespace velune::platform {

namespace fs = std::filesystem;

namespace {

using seal::KeyId;
using seal::MasterKey;

// ---- Secret Service ----------------------------------------------------------------------

// Only a session bus that exists is asked: GLib would otherwise start one (autolaunch).
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// String attributes that stay alive for as long as libsecret holds the table.
class SecretAttributes {
 public:
  SecretAttributes() : m_table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
  ~SecretAttributes() { g_hash_table_unref(m_table); }
  SecretAttributes(const SecretAttributes&) = delete;
  SecretAttributes& operator=(const SecretAttributes&) = delete;

  void add(const char* name, const std::string& value) {
    g_hash_table_insert(m_table, g_strdup(name), g_strdup(value.c_str()));
  }
  GHashTable* table() const { return m_table; }

 private:
  GHashTable* m_table;
};

struct CallSlot {
  GObjectPtr<GAsyncResult> result;
};

void on_call_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* slot = static_cast<std::shared_ptr<CallSlot>*>(data);
  (*slot)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
  delete slot;
}

gboolean cancel_call(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

gboolean stop_waiting(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

struct TimeoutSource {
  TimeoutSource(GMainContext* context, std::chrono::milliseconds after, GSourceFunc fn,
                gpointer data)
      : source(g_timeout_source_new(static_cast<guint>(after.count()))) {
    g_source_set_callback(source, fn, data, nullptr);
    g_source_attach(source, context);
  }
  ~TimeoutSource() {
    g_source_destroy(source);
    g_source_unref(source);
  }
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;
  GSource* source;
};

// A cancelled call normally reports back at once; this long at most is waited for it.
constexpr std::chrono::milliseconds kCancelGrace{500};

// Runs one asynchronous libsecret call on a private main context, so this thread waits for
// no other work, and cancels it at the deadline. Nothing when no answer came.
template <class Start>
GObjectPtr<GAsyncResult> run_secret_call(Start&& start, std::chrono::milliseconds deadline) {
  if (!session_bus_configured()) return {};
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  // Shared with the callback, which may outlive this call if the answer never comes.
  auto slot = std::make_shared<CallSlot>();
  start(cancellable.get(), on_call_done, new std::shared_ptr<CallSlot>(slot));
  bool gave_up = false;
  {
    TimeoutSource cancel_at(context, deadline, cancel_call, cancellable.get());
    TimeoutSource stop_at(context, deadline + kCancelGrace, stop_waiting, &gave_up);
    while (!slot->result && !gave_up) g_main_context_iteration(context, TRUE);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return std::move(slot->result);
}

const SecretSchema* master_key_schema() {
  static const SecretSchema schema = {
      .name = "com.velune.desk.MasterKey",
      .flags = SECRET_SCHEMA_NONE,
      .attributes = {{"key-id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      .reserved = 0,
      .reserved1 = nullptr,
      .reserved2 = nullptr,
      .reserved3 = nullptr,
      .reserved4 = nullptr,
      .reserved5 = nullptr,
      .reserved6 = nullptr,
      .reserved7 = nullptr,
  };
  return &schema;
}

// A lookup either finds the key, finds nothing while the service answers, or gets no answer.
enum class Lookup { found, absent, unavailable };

Lookup lookup_master_key(const std::optional<KeyId>& id, std::chrono::milliseconds deadline,
                         std::optional<MasterKey>& key) {
  SecretAttributes attributes;
  if (id) attributes.add("key-id", seal::key_id_hex(*id));
  auto call = run_secret_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookupv(master_key_schema(), attributes.table(), cancellable, done, data);
      },
      deadline);
  if (!call) return Lookup::unavailable;
  GErrorPtr error;
  gchar* secret = secret_password_lookup_finish(call.get(), error.out());
  if (error) return Lookup::unavailable;
  if (!secret) return Lookup::absent;
  key = seal::decode_master_key(secret);
  secret_password_free(secret);
  return key ? Lookup::found : Lookup::unavailable;
}

bool store_master_key(const MasterKey& key, const ProtectionOptions& options) {
  SecretAttributes attributes;
  attributes.add("key-id", seal::key_id_hex(key.id()));
  std::string encoded = seal::encode_base64(key.view());
  SecretValue* value = secret_value_new(encoded.c_str(), -1, "text/plain");
  sodium_memzero(encoded.data(), encoded.size());
  auto call = run_secret_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_storev_binary(master_key_schema(), attributes.table(),
                                      SECRET_COLLECTION_DEFAULT, "Velune Desk API key protection",
                                      value, cancellable, done, data);
      },
      options.secret_service_deadline);
  secret_value_unref(value);
  if (!call) return false;
  GErrorPtr error;
  return secret_password_store_finish(call.get(), error.out()) && !error;
}

// The Secret Service's master key, made and stored there on first use; nothing when no
// Secret Service answers.
std::optional<MasterKey> secret_service_master_key(const ProtectionOptions& options) {
  std::optional<MasterKey> key;
  switch (lookup_master_key(std::nullopt, options.secret_service_deadline, key)) {
    case Lookup::found:
      return key;
    case Lookup::unavailable:
      return std::nullopt;
    case Lookup::absent:
      break;
  }
  MasterKey made = MasterKey::generate();
  if (!store_master_key(made, options)) return std::nullopt;
  return made;
}

// ---- Is there a Secret Service at all? --------------------------------------------------

enum class Presence { absent, present, no_answer };

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// One call to the bus itself; nothing when it gave no answer in time or answered an error.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                  std::chrono::milliseconds deadline) {
  auto call = run_secret_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", method, parameters, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, cancellable, done, data);
      },
      deadline);
  if (!call) return nullptr;
  GErrorPtr error;
  return g_dbus_connection_call_finish(bus, call.get(), error.out());
}

bool names_hold(GVariant* reply, const char* name) {
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* each = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &each)) found = g_strcmp0(each, name) == 0;
  g_variant_iter_free(names);
  return found;
}

// Absent only when there is no session bus to reach, or the bus says that nothing provides
// the service now and nothing can be started for it. A private connection, so a bus that
// never answers cannot wedge GLib's shared one.
Presence probe_secret_service(std::chrono::milliseconds deadline) {
  if (!session_bus_configured()) return Presence::absent;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return Presence::absent;
  auto connecting = run_secret_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, done, data);
      },
      deadline);
  g_free(address);
  if (!connecting) return Presence::no_answer;
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(
      g_dbus_connection_new_for_address_finish(connecting.get(), error.out()));
  if (!bus) {
    return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Presence::no_answer
                                                                          : Presence::absent;
  }
  GVariant* owned =
      ask_bus(bus.get(), "NameHasOwner", g_variant_new("(s)", kSecretsName), deadline);
  if (!owned) return Presence::no_answer;
  gboolean has_owner = FALSE;
  g_variant_get(owned, "(b)", &has_owner);
  g_variant_unref(owned);
  if (has_owner) return Presence::present;
  GVariant* activatable = ask_bus(bus.get(), "ListActivatableNames", nullptr, deadline);
  if (!activatable) return Presence::no_answer;
  const bool startable = names_hold(activatable, kSecretsName);
  g_variant_unref(activatable);
  return startable ? Presence::present : Presence::absent;
}

// ---- Master key file ---------------------------------------------------------------------

Result<std::optional<MasterKey>> read_master_key_file(const fs::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::optional<MasterKey>{};
  auto key = MasterKey::from_bytes(*bytes);
  sodium_memzero(bytes->data(), bytes->size());
  if (!key)
    return make_error(ErrorKind::invalid_data,
                      words(Message::master_key_corrupt, {path_text(file)}));
  return key;
}

// Writes a new key beside the target and links it into place, so the file appears whole and
// a key made at the same moment elsewhere is never overwritten.
Status create_master_key_file(const fs::path& file, const MasterKey& key) {
  const fs::path dir = file.parent_path();
  if (auto made = ensure_own_directory(dir, true, 077); !made) return made;
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  Status written;
  const std::string_view bytes = key.view();
  if (::fchmod(fd, 0600) != 0 ||
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    written = os_error(errno);
  }
  ::close(fd);
  if (written && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    written = os_error(errno);
  }
  ::unlink(temp.c_str());
  return written;
}

Result<MasterKey> file_master_key(const fs::path& file) {
  auto existing = read_master_key_file(file);
  if (!existing) return std::move(existing).take_error();
  if (existing.value()) return *existing.value();
  if (auto created = create_master_key_file(file, MasterKey::generate()); !created) {
    return make_error(created.error_kind(),
                      words(Message::master_key_create_failed, {path_text(file), created.error()}));
  }
  auto stored = read_master_key_file(file);  // another writer may have won the link
  if (!stored) return std::move(stored).take_error();
  if (!stored.value())
    return make_error(ErrorKind::io, words(Message::master_key_unreadable, {path_text(file)}));
  return *stored.value();
}

}  // namespace

bool is_protected_data(std::string_view data) {
  return seal::is_sealed(data);
}

std::optional<MasterKeySource> protected_data_source(std::string_view data) {
  return seal::source_of(data);
}

Result<std::string> protect_data(std::string_view plain, const ProtectionOptions& options) {
  if (!seal::sodium_ready())
    return make_error(ErrorKind::unavailable, words(Message::sodium_unavailable));
  switch (probe_secret_service(options.secret_service_deadline)) {
    case Presence::no_answer:
      return make_error(ErrorKind::unavailable, words(Message::keyring_no_answer));
    case Presence::absent: {
      if (options.keep_secret_service) {
        return make_error(ErrorKind::unavailable, words(Message::keyring_gone_for_kept_key));
      }
      auto key = file_master_key(options.master_key_file);
      if (!key) return std::move(key).take_error();
      return seal::seal(plain, key.value(), MasterKeySource::file);
    }
    case Presence::present:
      break;
  }
  if (auto key = secret_service_master_key(options)) {
    return seal::seal(plain, *key, MasterKeySource::secret_service);
  }
  return make_error(ErrorKind::unavailable, words(Message::keyring_refused));
}

std::optional<std::string> unprotect_data(std::string_view data, const ProtectionOptions& options) {
  const auto source = seal::source_of(data);
  if (!source || !seal::sodium_ready()) return std::nullopt;
  const KeyId id = *seal::key_id_of(data);
  std::optional<MasterKey> key;
  if (*source == MasterKeySource::secret_service) {
    if (lookup_master_key(id, options.unlock_deadline, key) != Lookup::found) return std::nullopt;
  } else {
    auto from_file = read_master_key_file(options.master_key_file);
    if (!from_file || !from_file.value()) return std::nullopt;
    key = from_file.value();
  }
  return seal::open(data, *key);
}

}  // namespace velune::platform
