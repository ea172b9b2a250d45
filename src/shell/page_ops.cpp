// What the pages' plugin commands do through the App: window operations by label, page listeners, the
// file dialog, the system's opener and the process. The commands themselves live in the command table.
#include <fmt/format.h>

#include <future>

#include "lib/external_url.h"
#include "lib/file_patterns.h"
#include "shell/shell_internal.h"

namespace tessivo::shell {

// Windows --------------------------------------------------------------------------------------------------

WindowPosition ShellWindow::outer_position() {
  // GTK 3 measures in logical pixels; the scale turns them into device pixels, so x = 100 at scale
  // 2 answers 200.
  const int scale = scale_factor();
  int x = 0, y = 0;
  // A widget has no GdkWindow until it is realized; before that the position comes from
  // gtk_window_get_position. The frame extents include the window manager's title bar and borders.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x, y = frame.y;
  } else {
    gtk_window_get_position(gtk, &x, &y);
  }
  return {x * scale, y * scale};
}

WindowSize ShellWindow::outer_size() {
  const int scale = scale_factor();
  int width = 0, height = 0;
  gtk_window_get_size(gtk, &width, &height);
  return {width * scale, height * scale};
}

int ShellWindow::scale_factor() { return gtk_widget_get_scale_factor(GTK_WIDGET(gtk)); }

std::string ShellWindow::title() {
  const char* t = gtk_window_get_title(gtk);
  return t ? t : "";
}

// The veil is tracked apart from GTK's own flag: a veiled window answers false even while GTK
// counts its widget as visible.
bool ShellWindow::visible_now() { return gtk_widget_get_visible(GTK_WIDGET(gtk)) != FALSE && !veiled; }

bool ShellWindow::is_fullscreen() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  // A window not yet realized has no GDK state to read and answers false.
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

void ShellWindow::show_from_page() {
  // gtk_widget_show does nothing to a widget already marked visible, so it cannot be relied on to
  // lift the veil.
  if (veiled)
    (void)show();  // the veil taken off
  else
    gtk_widget_show(GTK_WIDGET(gtk));
}

// Only a request, like a click on the close button: a delete-event handler can still stop it.
// destroy_now gives no such chance.
void ShellWindow::close_now() { gtk_window_close(gtk); }
void ShellWindow::destroy_now() { gtk_widget_destroy(GTK_WIDGET(gtk)); }
void ShellWindow::minimize() { gtk_window_iconify(gtk); }
void ShellWindow::maximize() { gtk_window_maximize(gtk); }
void ShellWindow::set_title(const std::string& title) { gtk_window_set_title(gtk, title.c_str()); }

std::vector<std::string> ShellApp::window_labels() {
  // The labels are copied under the lock, so the caller walks its own list while windows come and
  // go; a label may be stale by the time it is used.
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

Status ShellApp::create_window(const WindowOptions& options) {
  auto w = make_window(options);
  if (!w) return std::move(w).take_error();
  return ok_status();
}

// Events ---------------------------------------------------------------------------------------------------

void ShellApp::page_listen(const std::string& label, const std::string& event) {
  // An unknown label is ignored without an error, here and in page_unlisten.
  if (auto w = find_window(label)) w->page_listeners.insert(event);
}

void ShellApp::page_unlisten(const std::string& label, const std::string& event) {
  auto w = find_window(label);
  if (!w) return;
  auto it = w->page_listeners.find(event);
  // Erasing through the iterator takes away one entry; erasing by value would take every equal
  // one.
  if (it != w->page_listeners.end()) w->page_listeners.erase(it);
}

// The file dialog ------------------------------------------------------------------------------------------

namespace {

// Carries the answer from the GTK thread to the thread waiting in choose_files. It is made there
// and deleted by the response handler, so it must stay on the heap.
struct DialogJob {
  std::promise<std::optional<std::vector<std::string>>> answer;
};

// Runs once the user has chosen or dismissed the dialog, and ends the life of both the job and the
// dialog. A dismissal gives nullopt, which differs from an accepted list.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    // The caller owns both the list and its strings: each string is freed after its copy, then the
    // list nodes.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      chosen->push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  // This wakes the waiting thread. The future keeps the result alive by itself, so the promise can
  // be deleted right after.
  job->answer.set_value(std::move(chosen));
  delete job;
  // Drops the reference that gtk_file_chooser_native_new gave; a native dialog is not kept alive
  // by GTK as a toplevel window is.
  g_object_unref(dialog);
}

}  // namespace

// One pattern is added for each extension, and a file matching any of them is shown. The new
// filter has a floating reference, which the chooser takes over when it is added.
GtkFileFilter* dialog_filter(const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
  return filter;
}

// Blocks the calling thread, with no time limit, until the dialog posted to the GTK thread is
// answered. A call from the GTK thread gets nullopt at once, the same answer as a cancelled
// dialog.
std::optional<std::vector<std::string>> ShellApp::choose_files(const FileDialogRequest& request) {
  if (on_gtk_thread()) return std::nullopt;  // it would wait for itself
  auto* job = new DialogJob;
  auto answer = job->answer.get_future();
  post([this, job, request] {
    auto parent = find_window(request.parent_label);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent && parent->alive ? parent->gtk : nullptr,
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir",
        "_Cancelar");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
    for (const FileFilter& f : request.filters) gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), dialog_filter(f));
    // Connected before the dialog is shown, so no response can come without a handler to fulfil
    // the promise.
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

// The system ----------------------------------------------------------------------------------------------

namespace {
Status launch_default(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message is copied before the GError that owns it is freed.
    std::string text = error ? error->message : "não foi possível abrir";
    if (error) g_error_free(error);
    return err(text);
  }
  return ok_status();
}
}  // namespace

Status ShellApp::open_url(const std::string& url) { return launch_default(url); }

Status open_with_system(const std::string& url) {
  // The check comes first, so a refused address never reaches the desktop's handler. open_url
  // launches without this step.
  if (Status safe = check_external_url(url); !safe) return safe;
  return launch_default(url);
}

void ShellApp::exit(int code) { quit(code); }

Status ShellApp::restart(const std::string& exe) {
  // Given up before the spawn, since the new process starts while this one is still running.
  release_single_instance();
  std::string path = exe;
  // The argument array takes writable strings and ends with a null pointer, hence the local copy
  // of the path.
  gchar* argv[] = {path.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "";
    if (error) g_error_free(error);
    return err(text);
  }
  // Reached only when the new process has started; a failed spawn returns its error and this
  // process goes on.
  quit(0);
  return ok_status();
}

AppIdentity ShellApp::identity() { return {config_.package.name, config_.version, config_.identifier}; }

}  // namespace tessivo::shell
