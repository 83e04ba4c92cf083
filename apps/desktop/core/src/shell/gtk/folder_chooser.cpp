// The folder chooser the commands ask for: GTK's native file chooser (the desktop portal's
// where one runs, GTK's own dialog otherwise), shown on the main thread without blocking it.
#include <filesystem>

#include "common/text.hpp"
#include "shell/glib/main_loop.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

// Ties one shown dialog to its callback: show allocates it and lists it in m_open, finish frees
// it.
struct GtkFolderChooser::Open {
  GtkFolderChooser* owner;
  GtkFileChooserNative* dialog;
  Done done;
};

namespace {

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<GtkFolderChooser::Open*>(data);
  std::optional<std::string> chosen;
  // Any other response, or an accept without a filename, leaves chosen empty, which reaches the
  // callback as no choice.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = path_text(std::filesystem::path(name));
      g_free(name);
    }
  }
  open->owner->finish(open, std::move(chosen));
}

}  // namespace

void GtkFolderChooser::choose_folder(const std::string& start, Done done) {
  // start is copied because the caller's string may be gone when the main loop runs this.
  post([this, start, done = std::move(done)]() mutable { show(start, std::move(done)); });
}

void GtkFolderChooser::attach(ShellState& state) {
  m_state = &state;
}

void GtkFolderChooser::show(const std::string& start, Done done) {
  // Still calls done, so the requester is not left waiting when no dialog can open.
  if (!m_state || !m_state->window || m_closing) return done(std::nullopt);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("选择工作区文件夹", GTK_WINDOW(m_state->window),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  std::error_code error;
  if (!start.empty() && std::filesystem::is_directory(std::filesystem::path(start), error)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  }
  auto* open = new Open{this, dialog, std::move(done)};
  m_open.push_back(open);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkFolderChooser::finish(Open* open, std::optional<std::string> chosen) {
  std::erase(m_open, open);
  // Disconnected before destruction so that no late response reaches the freed Open.
  g_signal_handlers_disconnect_by_data(open->dialog, open);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->dialog));
  g_object_unref(open->dialog);
  // Moved out before the delete and called last, so a callback that asks for another folder finds
  // this dialog fully gone.
  Done done = std::move(open->done);
  delete open;
  done(std::move(chosen));
}

void GtkFolderChooser::close_all() {
  // Set first, so a show still queued answers with nullopt instead of opening a dialog; each
  // finish shortens m_open until the loop ends.
  m_closing = true;
  while (!m_open.empty()) finish(m_open.back(), std::nullopt);
}

}  // namespace velune::shell
