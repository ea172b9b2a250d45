// The application: its windows by label, events both ways, monitors and the page requests.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/shell_internal.h"
#include "shell/x11_properties.h"
#include "support/build_settings.h"
#include "support/log.h"
#include "support/trace.h"

namespace tessivo::shell {

ShellApp::ShellApp(AppConfig config, std::shared_ptr<ManagedStates> states, InvokeHandler invoke)
    : config_(std::move(config)),
      states_(std::move(states)),
      invoke_(std::move(invoke)),
      gtk_thread_(std::this_thread::get_id()) {}

bool ShellApp::automation() const { return build_settings().e2e; }

namespace {
gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}
}  // namespace

void ShellApp::post(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                             nullptr);
}

std::shared_ptr<Window> ShellApp::get_window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  return it->second;
}

std::shared_ptr<ShellWindow> ShellApp::find_window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void ShellApp::forget_window(const std::string& label) {
  bool none_left;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    none_left = windows_.empty();
  }
  if (none_left) quit(exit_code);
}

void ShellApp::quit(int code) {
  exit_code = code;
  gtk_main_quit();
}

// Events --------------------------------------------------------------------------------------------------

uint64_t ShellApp::listen(const std::string& event, Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  const uint64_t id = next_listener_id_++;
  native_listeners_[event].emplace_back(id, std::move(listener));
  return id;
}

void ShellApp::emit(const std::string& event, const Json& payload) { emit_from(event, payload, ""); }

void ShellApp::emit_from(const std::string& event, const Json& payload, const std::string& source) {
  std::vector<Listener> native;
  {
    std::lock_guard lock(listeners_mutex_);
    auto it = native_listeners_.find(event);
    if (it != native_listeners_.end())
      for (const auto& [id, l] : it->second) native.push_back(l);
  }
  // Native listeners run in emission order on the event thread, never on the GTK thread, so a listener
  // that asks a window something cannot block the windows.
  for (auto& l : native) event_thread_.post([l, payload] { l(payload); });
  if (trace_on()) trace_line(fmt::format("event {} posted", event));
  // Written on the emitting thread: the GTK thread only hands the text over.
  post([this, event, text = to_json_text(payload), source] { deliver_to_pages(event, text, source, nullptr); });
}

void ShellApp::emit_to(const std::string& target, const std::string& event, const Json& payload,
                       const std::string& source) {
  if (trace_on()) trace_line(fmt::format("event {} posted", event));
  // Posted like every other event, so one window's events reach its page in the order they were emitted.
  post([this, target, event, text = to_json_text(payload), source] {
    deliver_to_pages(event, text, source, &target);
  });
}

namespace {

// One function for every event, its values as arguments: a script with the payload written into it would
// be new source each time, and the engine keeps the code it compiled of each (the payload's text with it).
constexpr const char* kDeliverBody =
    "const t = window.__TESSIVO__; if (t) t.__deliver(event, JSON.parse(payload), source);";

GVariant* deliver_arguments(const PageEvent& e) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(e.name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(e.payload->c_str()));
  g_variant_builder_add(&args, "{sv}", "source", g_variant_new_string(e.source.c_str()));
  return g_variant_builder_end(&args);
}

void hand_over(const std::shared_ptr<ShellWindow>& w, const PageEvent& e);

// The page has run the event: the next waiting one goes.
void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<ShellWindow>> window(static_cast<std::weak_ptr<ShellWindow>*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
  auto w = window->lock();
  if (!w || !w->alive) return;
  if (auto next = w->outbox.delivered()) hand_over(w, *next);
}

void hand_over(const std::shared_ptr<ShellWindow>& w, const PageEvent& e) {
  GVariant* args = g_variant_ref_sink(deliver_arguments(e));
  webkit_web_view_call_async_javascript_function(w->view, kDeliverBody, -1, args, nullptr, nullptr, nullptr,
                                                 on_delivered, new std::weak_ptr<ShellWindow>(w));
  g_variant_unref(args);
}

}  // namespace

void ShellApp::deliver_to_pages(const std::string& event, const std::string& payload_text, const std::string& source,
                                const std::string* only) {
  std::vector<std::shared_ptr<ShellWindow>> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, w] : windows_)
      if ((!only || label == *only) && w->alive && w->page_listeners.count(event)) targets.push_back(w);
  }
  if (trace_on()) trace_line(fmt::format("event {} delivering", event));
  // The payload's text is valid UTF-8 (written so); a name that is not cannot be handed over.
  if (targets.empty() || !g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
      !g_utf8_validate(source.data(), static_cast<gssize>(source.size()), nullptr))
    return;
  const auto text = std::make_shared<const std::string>(payload_text);
  for (const auto& w : targets)
    if (auto now = w->outbox.push(PageEvent{event, text, source})) hand_over(w, *now);
  if (trace_on()) trace_line(fmt::format("event {} handed to the pages", event));
}

// Monitors ------------------------------------------------------------------------------------------------

namespace {
Monitor read_monitor(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const int scale = gdk_monitor_get_scale_factor(m);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;  // the output's name on X11
  out.width = static_cast<uint32_t>(g.width * scale);
  out.height = static_cast<uint32_t>(g.height * scale);
  out.x = g.x * scale;
  out.y = g.y * scale;
  out.scale_factor = scale;
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  out.work_x = work.x * scale;
  out.work_y = work.y * scale;
  out.work_width = static_cast<uint32_t>(std::max(0, work.width) * scale);
  out.work_height = static_cast<uint32_t>(std::max(0, work.height) * scale);
  return out;
}
}  // namespace

std::vector<Monitor> ShellApp::monitors_on_gtk() {
  std::vector<Monitor> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(read_monitor(m));
  return out;
}

std::vector<Monitor> ShellApp::available_monitors() {
  return run_sync<std::vector<Monitor>>([this] { return monitors_on_gtk(); });
}

std::optional<Monitor> ShellApp::primary_monitor() {
  return run_sync<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) return std::nullopt;
    return read_monitor(m);
  });
}

void ShellApp::on_monitors_changed(std::function<void()> handler) {
  std::lock_guard lock(listeners_mutex_);
  monitor_handlers_.push_back(std::move(handler));
}

namespace {
void on_monitor_signal(GdkDisplay*, GdkMonitor*, gpointer data) { static_cast<ShellApp*>(data)->monitors_changed(); }
// Any change of the layout, a monitor's geometry or scale included: pages drop what they know of it.
void on_screen_monitors(GdkScreen*, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  app->emit("monitors-changed", Json::object());
  app->monitors_changed();
}
void on_work_area(gpointer data) { static_cast<ShellApp*>(data)->monitors_changed(); }
}  // namespace

void ShellApp::watch_monitors() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return;
  g_signal_connect(d, "monitor-added", G_CALLBACK(on_monitor_signal), this);
  g_signal_connect(d, "monitor-removed", G_CALLBACK(on_monitor_signal), this);
  GdkScreen* screen = gdk_display_get_default_screen(d);
  if (!screen) return;
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_screen_monitors), this);
  // What panels and docks leave: the window manager writes it on the root window, GDK reads it when asked.
  x11_watch_property(gdk_screen_get_root_window(screen), "_NET_WORKAREA", on_work_area, this);
}

void ShellApp::monitors_changed() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    handlers = monitor_handlers_;
  }
  // On the event thread, like native listeners: by the time a handler asks for the monitor list, GDK has
  // finished updating it.
  for (auto& h : handlers) event_thread_.post(h);
}

// Page requests -------------------------------------------------------------------------------------------

namespace {
bool own_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const std::string prefix = std::string(kOrigin) + "/";
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}
}  // namespace

namespace {
// The test build's own probes: arrival times of the page's requests, the process's start and id.
std::mutex g_arrivals_mutex;
std::vector<int64_t> g_arrivals;

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// When the process started, in milliseconds since the epoch: its start in clock ticks since boot, on the
// boot clock, plus the boot's own epoch time taken as real time minus CLOCK_BOOTTIME (/proc/stat's btime
// is whole seconds).
double process_start_epoch_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  const double ticks = std::stod(field);
  timespec real{}, boot{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const double boot_epoch_ms = (real.tv_sec - boot.tv_sec) * 1000.0 + (real.tv_nsec - boot.tv_nsec) / 1e6;
  return boot_epoch_ms + ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The names of `names` the file dialog's filter for `extensions` lists, as GTK matches them.
Json names_the_dialog_lists(const Json& args) {
  FileFilter f{"e2e", {}};
  Json listed = Json::array();
  if (auto e = args.find("extensions"); e != args.end() && e->is_array())
    for (const Json& ext : *e)
      if (ext.is_string()) f.extensions.push_back(ext.get<std::string>());
  GtkFileFilter* filter = g_object_ref_sink(dialog_filter(f));
  if (auto n = args.find("names"); n != args.end() && n->is_array())
    for (const Json& name : *n) {
      if (!name.is_string()) continue;
      const std::string text = name.get<std::string>();
      GtkFileFilterInfo info{};
      info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
      info.display_name = text.c_str();
      if (gtk_file_filter_filter(filter, &info)) listed.push_back(text);
    }
  g_object_unref(filter);
  return listed;
}

bool e2e_probe(const std::string& command, const Json& args, ReplyPtr reply) {
  if (command == "plugin:e2e|dialog_lists") {
    reply->answer(names_the_dialog_lists(args));
  } else if (command == "plugin:e2e|arrivals") {
    std::lock_guard lock(g_arrivals_mutex);
    reply->answer(Json(g_arrivals));
    g_arrivals.clear();
  } else if (command == "plugin:e2e|process") {
    reply->answer(Json{{"pid", getpid()}, {"startEpochMs", process_start_epoch_ms()}});
  } else {
    return false;
  }
  return true;
}
}  // namespace

void ShellApp::handle_message(ShellWindow& caller, const std::string& text, ReplyPtr reply) {
  if (automation()) {
    std::lock_guard lock(g_arrivals_mutex);
    g_arrivals.push_back(now_us());
  }
  // Only the top frame of the program's own pages may talk to the native side: the view's address, and the
  // secret that only the bridge script of that frame sends. The label is the sending view's own.
  if (!own_origin(caller.view)) {
    reply->answer(err("Origem não permitida"));
    return;
  }
  Result<CommandRequest> read = read_bridge_message(text, bridge_secret());
  if (!read) {
    reply->answer(std::move(read).take_error());
    return;
  }
  CommandRequest request = std::move(*read);
  request.window_label = caller.label();
  if (trace_on()) trace_line(fmt::format("command {} received", request.command));

  if (automation() && e2e_probe(request.command, request.args, reply)) return;
  // Every command, the plugin commands included: the dispatcher checks which windows may call it and hands
  // it to its lane.
  const std::string name = request.command;
  Responder respond = [reply](Result<Json> r) {
    if (r && r->is_binary()) {
      const auto& bytes = r->get_binary();
      reply->answer_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
      reply->answer(std::move(r));
    }
  };
  if (!invoke_ || !invoke_(*this, *states_, std::move(request), respond))
    reply->answer(err(fmt::format("Command {} not found", name)));
}

}  // namespace tessivo::shell
