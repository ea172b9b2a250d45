#pragma once
// The GTK/WebKit side of the shell. Only files in src/shell include this.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "lib/access.h"
#include "lib/dispatcher.h"
#include "support/task_pool.h"
#include "shell/builder.h"
#include "shell/page_outbox.h"

namespace tessivo::shell {

inline constexpr const char* kOrigin = "tessivo://localhost";
inline constexpr const char* kPageScheme = "tessivo";
inline constexpr const char* kFileScheme = "tessivo-file";

class ShellApp;

// A page's request, answered once from any thread.
class Reply {
 public:
  Reply(ShellApp& app, WebKitScriptMessageReply* reply, JSCContext* context);
  ~Reply();
  void answer(Result<Json> result);
  // A byte buffer: the page receives a Uint8Array.
  void answer_bytes(std::string_view bytes);

 private:
  void send(std::string envelope);
  ShellApp& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};
using ReplyPtr = std::shared_ptr<Reply>;

class ShellWindow : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(ShellApp& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override;
  Status show() override;
  Status hide() override;
  Status veil() override;
  Status set_fullscreen(bool on) override;
  Status set_always_on_top(bool on) override;
  Status set_focus() override;
  Status raise() override;
  void destroy() override;
  Status unminimize() override;
  Status set_size(double width, double height) override;
  Status center() override;
  Result<FrameExtents> frame_extents() override;
  Status move_frame(double x, double y) override;
  void on_frame_changed(std::function<void()> handler) override;
  Result<bool> is_maximized() override;
  Status unmaximize() override;
  Status set_icon(const RgbaImage& icon) override;
  void request_close() override;
  void on_close_requested(std::function<void()> handler) override;
  bool is_open() const override { return alive; }
  WindowPosition outer_position() override;
  WindowSize outer_size() override;
  int scale_factor() override;
  std::string title() override;
  bool visible_now() override;
  bool is_fullscreen() override;
  void show_from_page() override;
  void close_now() override;
  void destroy_now() override;
  void minimize() override;
  void maximize() override;
  void set_title(const std::string& title) override;

  ShellApp& app() { return app_; }

  // GTK thread only.
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::function<void()>> close_handlers;
  std::vector<std::function<void()>> frame_handlers;
  std::multiset<std::string> page_listeners;  // event names the page listens to
  PageOutbox outbox;                          // the events on their way to the page
  // Where the page asked the window to stand (logical pixels): the monitor it means, even before the window
  // manager has placed it.
  std::optional<std::pair<int, int>> requested_position;
  // Created without the focus: takes it only when clicked, and refuses it again each time it is shown.
  bool focus_on_click_only = false;
  std::optional<std::pair<int, int>> last_position;  // from the last configure event
  bool veiled = false;  // mapped with an empty shape (veil)
  bool alive = true;
  // Kept by the window's own signals and the veil, so other threads read it without waiting for the GTK
  // thread; a veiled window counts as hidden.
  std::atomic<bool> shown{false};
  std::atomic<bool> open{true};

 private:
  Status on_gtk(std::function<Status()> op);
  ShellApp& app_;
  std::string label_;
};

class ShellApp : public App {
 public:
  ShellApp(AppConfig config, std::shared_ptr<ManagedStates> states, InvokeHandler invoke);

  // App
  std::shared_ptr<Window> get_window(const std::string& label) override;
  void emit(const std::string& event, const Json& payload) override;
  uint64_t listen(const std::string& event, Listener listener) override;
  std::vector<Monitor> available_monitors() override;
  std::optional<Monitor> primary_monitor() override;
  void on_monitors_changed(std::function<void()> handler) override;
  bool has_default_window_icon() override { return default_icon_ != nullptr; }
  void show_fatal_startup_error(const std::string& message, const std::string& database_file) override;
  AppIdentity identity() override;
  std::vector<std::string> window_labels() override;
  Status create_window(const WindowOptions& options) override;
  void page_listen(const std::string& label, const std::string& event) override;
  void page_unlisten(const std::string& label, const std::string& event) override;
  void emit_from(const std::string& event, const Json& payload, const std::string& source) override;
  void emit_to(const std::string& target, const std::string& event, const Json& payload,
               const std::string& source) override;
  std::optional<std::vector<std::string>> choose_files(const FileDialogRequest& request) override;
  Status open_url(const std::string& url) override;
  void exit(int code) override;
  Status restart(const std::string& exe) override;

  // Event loop helpers: post, or run and wait (inline on the GTK thread).
  void post(std::function<void()> fn);
  template <class R>
  R run_sync(std::function<R()> fn) {
    if (on_gtk_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut.get();
  }
  bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }

  // GTK thread only.
  Result<std::shared_ptr<ShellWindow>> make_window(const WindowOptions& options);
  std::shared_ptr<ShellWindow> find_window(const std::string& label);
  void forget_window(const std::string& label);
  void handle_message(ShellWindow& caller, const std::string& text, ReplyPtr reply);
  // To every page that listens, or only to the window labelled `*only`.
  void deliver_to_pages(const std::string& event, const std::string& payload_text, const std::string& source,
                        const std::string* only);
  std::vector<Monitor> monitors_on_gtk();
  // Connects the display's monitor signals to the handlers of on_monitors_changed.
  void watch_monitors();
  void monitors_changed();
  // Runs `fn` on the thread native listeners run on.
  void post_event(std::function<void()> fn) { event_thread_.post(std::move(fn)); }
  void quit(int code);

  const AppConfig& config() const { return config_; }
  ManagedStates& states() { return *states_; }
  bool automation() const;
  int exit_code = 0;

  void init_web_context();
  GdkPixbuf* default_icon_ = nullptr;

 private:
  AppConfig config_;
  std::shared_ptr<ManagedStates> states_;
  InvokeHandler invoke_;
  std::thread::id gtk_thread_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;
  std::mutex windows_mutex_;
  std::mutex listeners_mutex_;
  std::map<std::string, std::vector<std::pair<uint64_t, Listener>>> native_listeners_;
  std::vector<std::function<void()>> monitor_handlers_;  // under listeners_mutex_
  uint64_t next_listener_id_ = 1;
  TaskPool event_thread_{1, "shell"};
};

// schemes.cpp
void register_schemes(ShellApp& app, WebKitWebContext* context);
// page_ops.cpp: the file dialog's filter of one entry of a page's filters (floating: the dialog takes it).
GtkFileFilter* dialog_filter(const FileFilter& f);
// media_server.cpp: recordings of the audio cache for the page's media player, at media_base() + a file's
// path ("" when the server could not start).
void start_media_server(const ShellApp& app);
const std::string& media_base();
// bridge_script.cpp: defines window.__TESSIVO__ before any page script runs.
std::string bridge_script(const std::string& label);
// A click waits until the page has the keys typed before it (input_order.cpp).
void keep_input_order(WebKitWebView* view);
// The per-start secret that the bridge script sends with every message.
const std::string& bridge_secret();
// single_instance.cpp: false when another instance runs (it has been handed our command line).
bool claim_single_instance(const std::string& identifier, std::function<void(std::vector<std::string>, std::string)> on_second_start,
                           int argc, char** argv);
// Lets a program started from this one become the single instance (restart).
void release_single_instance();
// Opens a URL with the system's default handler, once check_external_url accepts it.
Status open_with_system(const std::string& url);

}  // namespace tessivo::shell
