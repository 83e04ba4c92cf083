// A doctor, repair or update still running when the user closes the window: the window asks
// whether to wait for it or to end it and quit, instead of leaving it behind or cutting an
// update short in silence. A run that ends while the window is not focused says so with a
// desktop notification.
#include <string>
#include <thread>
#include <vector>

#include "cli/maintenance.hpp"
#include "shell/glib/main_loop.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

enum Response : gint { kWait = 1, kEndAndQuit = 2 };

constexpr const char* kWaitingTitle = "Velune Desk（完成后退出）";

// "“诊断”" or "“诊断”和“检测并更新 velune”".
std::string quoted_labels(const std::vector<MaintenanceKind>& kinds) {
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? "和" : "、";
    text += "“" + std::string(maintenance_label(kinds[i])) + "”";
  }
  return text;
}

bool includes_update(const std::vector<MaintenanceKind>& kinds) {
  for (MaintenanceKind kind : kinds) {
    if (kind == MaintenanceKind::update) return true;
  }
  return false;
}

void close_window(ShellState& state) {
  if (state.folders) state.folders->close_all();
  if (state.window) gtk_widget_destroy(state.window);
}

void end_runs_and_quit(ShellState& state) {
  // Ending waits for the runs (a short grace, then force): off the main thread, with the window
  // already out of sight.
  if (state.window) gtk_widget_hide(state.window);
  std::thread([&state] {
    maintenance_runs().end_all();
    post([&state] { close_window(state); });
  }).detach();
}

void on_question_answered(GtkDialog* dialog, gint response, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  state.close_question = nullptr;
  if (response == kEndAndQuit) return end_runs_and_quit(state);
  if (response != kWait) return;
  if (maintenance_runs().running().empty()) return close_window(state);
  state.quit_when_done = true;
  gtk_window_set_title(GTK_WINDOW(state.window), kWaitingTitle);
}

GtkWidget* ask_before_closing(ShellState& state, const std::vector<MaintenanceKind>& running) {
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(state.window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s仍在运行", quoted_labels(running).c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      includes_update(running)
          ? "现在退出会中断更新，velune 可能停在更新了一半的状态。可以等它完成后自动退出。"
          : "现在退出会结束它。可以等它完成后自动退出。");
  gtk_window_set_title(GTK_WINDOW(dialog), "Velune Desk");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "取消(_C)", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "完成后退出(_W)", kWait);
  GtkWidget* end = gtk_dialog_add_button(GTK_DIALOG(dialog), "结束并退出(_E)", kEndAndQuit);
  gtk_style_context_add_class(gtk_widget_get_style_context(end), "destructive-action");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kWait);
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_answered), &state);
  gtk_widget_show(dialog);
  return dialog;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.close_question) {
    gtk_window_present(GTK_WINDOW(state.close_question));
    return TRUE;
  }
  const std::vector<MaintenanceKind> running = maintenance_runs().running();
  if (running.empty()) {
    if (state.folders) state.folders->close_all();
    return FALSE;
  }
  state.close_question = ask_before_closing(state, running);
  return TRUE;
}

// The notice's body: the output's first line that says something, cut to a readable length.
std::string first_line(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  std::size_t end = text.find_first_of("\r\n", start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  constexpr glong kMaxChars = 120;
  if (g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr) &&
      g_utf8_strlen(line.data(), static_cast<gssize>(line.size())) > kMaxChars) {
    const gchar* cut = g_utf8_offset_to_pointer(line.data(), kMaxChars);
    line = line.substr(0, static_cast<std::size_t>(cut - line.data())) + "…";
  }
  return line;
}

void tell(ShellState& state, const MaintenanceRuns::Ended& ended) {
  if (!state.application || !state.window) return;
  if (gtk_window_is_active(GTK_WINDOW(state.window))) return;
  const std::string title =
      std::string(maintenance_label(ended.kind)) + (ended.ok ? "完成" : "失败");
  GObjectPtr<GNotification> notice(g_notification_new(title.c_str()));
  if (const std::string body = first_line(ended.text); !body.empty()) {
    g_notification_set_body(notice.get(), body.c_str());
  }
  g_application_send_notification(G_APPLICATION(state.application), "maintenance", notice.get());
}

void on_run_ended(ShellState& state, const MaintenanceRuns::Ended& ended) {
  tell(state, ended);
  if (state.quit_when_done && maintenance_runs().running().empty()) close_window(state);
}

}  // namespace

void install_maintenance_watch(ShellState& state) {
  g_signal_connect(state.window, "delete-event", G_CALLBACK(on_delete), &state);
  maintenance_runs().on_ended([&state](const MaintenanceRuns::Ended& ended) {
    post([&state, ended] { on_run_ended(state, ended); });
  });
}

}  // namespace velune::shell
