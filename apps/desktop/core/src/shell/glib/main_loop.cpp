#include "shell/glib/main_loop.hpp"

#include <memory>

#include "common/gobject_ptr.hpp"

namespace velune::shell {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  std::unique_ptr<Task> owned(static_cast<Task*>(data));
}

}  // namespace

guint post(std::function<void()> task, gint priority, GMainContext* context) {
  auto owned = std::make_unique<Task>(std::move(task));
  GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), priority);
  // From here the source owns the closure; free_task runs whenever the source is destroyed.
  g_source_set_callback(source.get(), run_task, owned.release(), free_task);
  return g_source_attach(source.get(), context);
}

}  // namespace velune::shell
