// The one native dialog: start-up failed before the page could say anything.
#include <fmt/format.h>

#include "shell/shell_internal.h"
#include "support/log.h"

namespace tessivo::shell {

void ShellApp::show_fatal_startup_error(const std::string& message, const std::string& database_file) {
  run_sync<void>([&] {
    // The console cannot work without its database: only the dialog stays on the screen.
    for (const std::string& label : window_labels())
      if (auto w = find_window(label); w && w->alive) gtk_widget_hide(GTK_WIDGET(w->gtk));
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               "Não foi possível iniciar o Tessivo");
    const std::string detail =
        database_file.empty() ? message : fmt::format("{}\n\nBanco de dados: {}", message, database_file);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Fechar", GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), "Tessivo");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Said, so a test can tell a dialog closed by the operator from one that never waited.
    log_err(fmt::format("[setup] Diálogo de erro fechado ({})", response == GTK_RESPONSE_CLOSE ? "Fechar" : "sem resposta"));
  });
}

}  // namespace tessivo::shell
