// velune-desk-error-dialog MESSAGE: the start-up error box, in a process of its own so that the
// failing application can exit without waiting for the user.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", argv[1]);
  gtk_window_set_title(GTK_WINDOW(dialog), "Velune Desk");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 0;
}
