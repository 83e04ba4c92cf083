// One window per user session: the first start owns the application id on the session bus, and
// a later start asks it to present its window and ends, so two cores never share the data
// directory, the key files or the terminal child.
#include <string>

#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

void on_activate(GApplication*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.window) gtk_window_present(GTK_WINDOW(state.window));
}

// The request must be on the bus before this process ends.
void flush_session_bus() {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
}

}  // namespace

Instance claim_instance(const std::string& id, bool separate, ShellState& state) {
  const GApplicationFlags flags = separate ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  Instance instance;
  GObjectPtr<GtkApplication> owned(gtk_application_new(id.c_str(), flags));
  GApplication* application = G_APPLICATION(owned.get());
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &state);
  // Without a session bus GApplication registers as a lone instance by itself. A bus that
  // refuses the name fails the registration, where g_application_run would end the process:
  // the window opens anyway, on its own (and the unregistered object is released here).
  if (!g_application_register(application, nullptr, nullptr)) return instance;
  instance.application = owned.release();
  if (g_application_get_is_remote(application)) {
    g_application_activate(application);
    flush_session_bus();
    instance.elsewhere = true;
  }
  return instance;
}

void leave_instance() {
  GApplication* application = g_application_get_default();
  if (!application || !g_application_get_is_registered(application) ||
      g_application_get_is_remote(application)) {
    return;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  const char* id = g_application_get_application_id(application);
  if (!bus || !id) return;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr));
}

}  // namespace velune::shell
