// Windows by label, each with its own webview, and the operations other threads ask of them.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <cstdlib>

#include "lib/assets.h"
#include "shell/shell_internal.h"
#include "shell/x11_properties.h"
#include "shell/x11_veil.h"
#include "support/log.h"
#include "support/trace.h"

namespace tessivo::shell {

namespace {

bool is_own_uri(const char* uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

bool is_external_scheme(const std::string& uri) {
  for (const char* s : {"http:", "https:", "mailto:", "tel:"})
    if (uri.rfind(s, 0) == 0) return true;
  return false;
}

// Pages never navigate away from the program's origin: a clicked external link goes to the system's
// handler, anything else is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string text = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_uri(uri) || text == "about:blank" || text == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (is_external_scheme(text) && webkit_navigation_action_is_user_gesture(action)) (void)open_with_system(text);
  return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  ShellApp* app = &w->app();
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto r = std::make_shared<Reply>(*app, reply, jsc_value_get_context(value));
  if (!text) {
    r->answer(err("Mensagem inválida"));
    return TRUE;
  }
  std::string message(text);
  g_free(text);
  // Nothing a page sends may end the process: any fault is answered.
  try {
    app->handle_message(*w, message, r);
  } catch (...) {
    r->answer(err("Erro ao tratar a mensagem da página"));
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (trace_on()) trace_line(fmt::format("load-{} {}", static_cast<int>(event), static_cast<ShellWindow*>(data)->label()));
  // A new document starts without listeners.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<ShellWindow*>(data)->page_listeners.clear();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  auto handlers = w->close_handlers;
  for (auto& h : handlers) h();
  return FALSE;  // the close goes on
}

void on_visible_changed(GObject* object, GParamSpec*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->shown = gtk_widget_get_visible(GTK_WIDGET(object)) != FALSE && !w->veiled;
}

// The window manager's last word on a mapped window's state.
bool state_is(GtkWindow* gtk, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  return gdk && gtk_widget_get_mapped(GTK_WIDGET(gtk)) && (gdk_window_get_state(gdk) & state);
}

// Takes the veil off a window (GTK thread): the X server exposes it and GTK draws the view's current frame.
void unveil(ShellWindow& w) {
  if (!w.veiled) return;
  w.veiled = false;
  x11_set_veiled(gtk_widget_get_window(GTK_WIDGET(w.gtk)), false);
}

// Maps a hidden window where it was asked to stand; one created without the focus refuses it again.
void map_hidden(ShellWindow& w) {
  if (w.requested_position) gtk_window_move(w.gtk, w.requested_position->first, w.requested_position->second);
  if (w.focus_on_click_only) gtk_window_set_accept_focus(w.gtk, FALSE);
  gtk_widget_show(GTK_WIDGET(w.gtk));
}

// The console keeps what it has checked of the projection window until this says it moved or went.
void report_window_change(ShellWindow& w) {
  if (w.label() == "projection") w.app().emit("window-changed", Json{{"label", w.label()}});
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  const std::pair<int, int> at{event->x, event->y};
  if (w->last_position != at) {
    w->last_position = at;
    report_window_change(*w);
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  ShellApp* app = &w->app();
  w->alive = false;
  w->open = false;
  w->shown = false;
  report_window_change(*w);
  app->forget_window(w->label());  // may drop the last reference: nothing after this line
}

// The operator clicked the window: from now until it is shown again, keys go to it.
gboolean on_click_take_focus(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (!gtk_window_get_accept_focus(w->gtk)) {
    gtk_window_set_accept_focus(w->gtk, TRUE);
    gtk_window_present_with_time(w->gtk, event->time);
  }
  return FALSE;  // the page gets the click too
}

// The engine drops the frame it keeps of a view whose window is not the active one a while after it last
// drew, and the next change then repaints the whole page: 50–90 ms more on the projector for the first key
// after a still wall. The projection never holds the keyboard, so GTK is told its window is active; keys
// still go where the X server sends them (the console).
void keep_active(GtkWindow* gtk) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(gtk)) || gtk_window_is_active(gtk)) return;
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  focus->focus_change.window = GDK_WINDOW(g_object_ref(gdk));
  focus->focus_change.in = TRUE;
  focus->focus_change.send_event = TRUE;
  gtk_widget_send_focus_change(GTK_WIDGET(gtk), focus);
  gdk_event_free(focus);
}
gboolean keep_active_on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  keep_active(GTK_WINDOW(widget));
  return FALSE;
}
// After a real focus-out (the operator clicked the projection, then the console): once GTK is done with it.
void keep_active_on_change(GObject* object, GParamSpec*, gpointer) {
  if (gtk_window_is_active(GTK_WINDOW(object))) return;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) {
        keep_active(GTK_WINDOW(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(object), g_object_unref);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (w->alive) gtk_widget_destroy(GTK_WIDGET(w->gtk));
}

// With TESSIVO_TRACE_DRAW set, each draw of a view is stamped on the wall clock (the pages' clock), so a
// bench can tell the frame's way to the window from GTK's drawing and the X server's; so are the projection
// window's map, its configure and state events as GTK receives them, and the window operations.
gboolean on_trace_draw(GtkWidget*, cairo_t*, gpointer data) {
  trace_line(fmt::format("draw-start {}", static_cast<const char*>(data)));
  return FALSE;
}
gboolean on_trace_draw_after(GtkWidget*, cairo_t*, gpointer data) {
  trace_line(fmt::format("draw-end {}", static_cast<const char*>(data)));
  return FALSE;
}
gboolean on_trace_map(GtkWidget*, GdkEvent*, gpointer) {
  trace_line("map-event projection");
  return FALSE;
}
gboolean on_trace_configure(GtkWidget*, GdkEventConfigure* event, gpointer) {
  trace_line(fmt::format("configure-event projection {},{},{}x{}", event->x, event->y, event->width, event->height));
  return FALSE;
}
gboolean on_trace_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    trace_line(fmt::format("fullscreen-event projection {}", (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) ? 1 : 0));
  return FALSE;
}
// The page's document goes with the navigation itself: asked for through the scheme, it waited for a round
// trip to this thread (busy with the window's first draw then) before the page could start, where the bare
// engine starts at once. Its address stays the program's, so everything it loads comes through the scheme.
void load_page(WebKitWebView* view, const std::string& path) {
  const std::string uri = std::string(kOrigin) + "/" + path;
  const PackedAsset* asset = resolve_page_asset(web_assets(), "/" + path.substr(0, path.find_first_of("?#")));
  if (asset && mime_type_for(asset->key, "") == "text/html")
    if (auto html = unpack_asset(*asset)) {
      webkit_web_view_load_html(view, html->c_str(), uri.c_str());
      return;
    }
  webkit_web_view_load_uri(view, uri.c_str());
}

void trace_op(const ShellWindow& w, const char* op) {
  if (trace_on() && w.label() == "projection") trace_line(fmt::format("op projection {}", op));
}

}  // namespace

Result<std::shared_ptr<ShellWindow>> ShellApp::make_window(const WindowOptions& o) {
  if (find_window(o.label)) return err(fmt::format("a window with label `{}` already exists", o.label));
  auto w = std::make_shared<ShellWindow>(*this, o.label);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge_script(o.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "tessivo", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::tessivo", G_CALLBACK(on_script_message), w.get());

  // Every page is the program's own: later views share the first one's web process, which saves the memory
  // of a second engine instance. The projection is the exception: in the console's process its frames would
  // wait behind every render and search answer of the console.
  WebKitWebView* related = nullptr;
  if (o.label != "projection") {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, other] : windows_)
      if (other->alive && other->view) related = other->view;
  }
  if (related)
    // (a related view takes its automation setting from the first one)
    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm, nullptr));
  else
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                           "is-controlled-by-automation", automation() ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  keep_input_order(w->view);  // first, so it sees every event before the other handlers and the engine
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, automation());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation());  // test runs read the pages' lines
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
  if (trace_on()) {
    const char* name = o.label == "projection" ? "projection" : "console";
    g_signal_connect(w->view, "draw", G_CALLBACK(on_trace_draw), (gpointer)name);
    g_signal_connect_after(w->view, "draw", G_CALLBACK(on_trace_draw_after), (gpointer)name);
  }

  w->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->gtk, o.title.c_str());
  gtk_window_set_default_size(w->gtk, static_cast<int>(std::lround(o.width)), static_cast<int>(std::lround(o.height)));
  gtk_window_set_decorated(w->gtk, o.decorations);
  gtk_window_set_resizable(w->gtk, o.resizable);
  gtk_window_set_keep_above(w->gtk, o.always_on_top);
  // A window made without the focus (the projection) refuses it until it is clicked: some window managers
  // (openbox) focus a window as it goes full screen, which would take the keyboard from the console.
  w->focus_on_click_only = !o.focus;
  gtk_window_set_accept_focus(w->gtk, o.focus);
  gtk_window_set_focus_on_map(w->gtk, o.focus);
  gtk_window_set_role(w->gtk, o.label.c_str());
  if (o.x && o.y) {
    w->requested_position = std::make_pair(static_cast<int>(std::lround(*o.x)), static_cast<int>(std::lround(*o.y)));
    gtk_window_move(w->gtk, w->requested_position->first, w->requested_position->second);
  }
  else if (o.center)
    gtk_window_set_position(w->gtk, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));
  g_signal_connect(w->gtk, "delete-event", G_CALLBACK(on_delete), w.get());
  if (w->focus_on_click_only) {
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_click_take_focus), w.get());
    g_signal_connect_after(w->gtk, "map-event", G_CALLBACK(keep_active_on_map), nullptr);
    g_signal_connect(w->gtk, "notify::is-active", G_CALLBACK(keep_active_on_change), nullptr);
  }
  g_signal_connect(w->gtk, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(w->gtk, "notify::visible", G_CALLBACK(on_visible_changed), w.get());
  g_signal_connect(w->gtk, "configure-event", G_CALLBACK(on_configure), w.get());
  if (trace_on() && o.label == "projection") {
    g_signal_connect(w->gtk, "map-event", G_CALLBACK(on_trace_map), nullptr);
    g_signal_connect(w->gtk, "configure-event", G_CALLBACK(on_trace_configure), nullptr);
    g_signal_connect(w->gtk, "window-state-event", G_CALLBACK(on_trace_state), nullptr);
  }
  {
    std::lock_guard lock(windows_mutex_);
    windows_[o.label] = w;
  }
  std::string path = o.url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (trace_on()) trace_line("window-created " + o.label);
  load_page(w->view, path);
  gtk_widget_show(GTK_WIDGET(w->view));
  if (o.visible) gtk_widget_show(GTK_WIDGET(w->gtk));
  return w;
}

// Window operations: carried out on the GTK thread, the caller waiting for the outcome.

Status ShellWindow::on_gtk(std::function<Status()> op) {
  auto self = shared_from_this();
  return app_.run_sync<Status>([self, op] {
    if (!self->alive) return Status(err("a janela foi fechada"));
    return op();
  });
}

// Read from the state the window's signals keep: a slide never waits for the GTK thread to finish drawing.
Result<bool> ShellWindow::is_visible() {
  if (!open) return err("a janela foi fechada");
  return shown.load();
}

Status ShellWindow::show() {
  return on_gtk([this] {
    trace_op(*this, "show");
    if (veiled) {
      unveil(*this);
      shown = true;
      return ok_status();
    }
    if (!gtk_widget_get_visible(GTK_WIDGET(gtk))) map_hidden(*this);
    return ok_status();
  });
}

Status ShellWindow::hide() {
  return on_gtk([this] {
    trace_op(*this, "hide");
    gtk_widget_hide(GTK_WIDGET(gtk));
    unveil(*this);  // shown again in full
    return ok_status();
  });
}

Status ShellWindow::veil() {
  return on_gtk([this] {
    trace_op(*this, "veil");
    if (veiled) return ok_status();
    // A window not shown yet gets the shape before its map, so not one frame of it reaches the screen.
    const bool hidden = !gtk_widget_get_visible(GTK_WIDGET(gtk));
    if (hidden) gtk_widget_realize(GTK_WIDGET(gtk));
    if (!x11_set_veiled(gtk_widget_get_window(GTK_WIDGET(gtk)), true)) {
      gtk_widget_hide(GTK_WIDGET(gtk));  // no veil outside X11: hidden
      return ok_status();
    }
    veiled = true;
    shown = false;
    if (hidden) {
      map_hidden(*this);
      return ok_status();
    }
    // Clicked before, it may hold the keyboard: a veiled window never keeps it, the console takes it back.
    if (focus_on_click_only) {
      const bool had_focus = gtk_window_is_active(gtk);
      gtk_window_set_accept_focus(gtk, FALSE);
      if (had_focus)
        if (auto console = app_.find_window("main"); console && console->alive) gtk_window_present(console->gtk);
    }
    return ok_status();
  });
}

Status ShellWindow::set_fullscreen(bool on) {
  return on_gtk([this, on] {
    trace_op(*this, on ? "fullscreen" : "unfullscreen");
    if (!on) {
      gtk_window_unfullscreen(gtk);
      return ok_status();
    }
    // Asked again of a window already full screen (a veiled one): nothing to do, and no round of
    // configure events from the window manager on the way to the first frame.
    if (state_is(gtk, GDK_WINDOW_STATE_FULLSCREEN)) return ok_status();
    // Full screen on the monitor the window was placed on; the window manager may not have placed a window
    // that has just been shown yet, so the requested position counts first.
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(gtk));
    int x = 0, y = 0, w = 0, h = 0;
    if (requested_position) {
      x = requested_position->first;
      y = requested_position->second;
    } else {
      gtk_window_get_position(gtk, &x, &y);
    }
    gtk_window_get_size(gtk, &w, &h);
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, x + w / 2, y + h / 2);
    int index = 0;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      if (gdk_display_get_monitor(d, i) == m) index = i;
    gtk_window_fullscreen_on_monitor(gtk, gtk_widget_get_screen(GTK_WIDGET(gtk)), index);
    return ok_status();
  });
}

Status ShellWindow::set_always_on_top(bool on) {
  return on_gtk([this, on] {
    trace_op(*this, "on_top");
    if (on && state_is(gtk, GDK_WINDOW_STATE_ABOVE)) return ok_status();
    gtk_window_set_keep_above(gtk, on);
    return ok_status();
  });
}

Status ShellWindow::set_focus() {
  return on_gtk([this] {
    gtk_window_present(gtk);
    return ok_status();
  });
}

Status ShellWindow::raise() {
  return on_gtk([this] {
    trace_op(*this, "raise");
    // Restacking only: gtk_window_present would also move the keyboard focus.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) gdk_window_raise(gdk);
    return ok_status();
  });
}

Status ShellWindow::unminimize() {
  return on_gtk([this] {
    gtk_window_deiconify(gtk);
    return ok_status();
  });
}

void ShellWindow::destroy() {
  auto self = shared_from_this();
  app_.post([self] {
    if (self->alive) gtk_widget_destroy(GTK_WIDGET(self->gtk));
  });
}

void ShellWindow::request_close() {
  auto self = shared_from_this();
  app_.post([self] {
    if (self->alive) gtk_window_close(self->gtk);
  });
}

void ShellWindow::on_close_requested(std::function<void()> handler) {
  auto self = shared_from_this();
  app_.run_sync<int>([self, handler] {
    self->close_handlers.push_back(handler);
    return 0;
  });
}

Status ShellWindow::set_size(double width, double height) {
  return on_gtk([this, width, height] {
    gtk_window_resize(gtk, std::max(1, static_cast<int>(std::lround(width))), std::max(1, static_cast<int>(std::lround(height))));
    return ok_status();
  });
}

Status ShellWindow::center() {
  return on_gtk([this] {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(gtk));
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return Status(err("nenhum monitor"));
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int w = 0, h = 0;
    gtk_window_get_size(gtk, &w, &h);
    gtk_window_move(gtk, g.x + std::max(0, (g.width - w) / 2), g.y + std::max(0, (g.height - h) / 2));
    return ok_status();
  });
}

namespace {

// The frame as the window manager announces it (_NET_FRAME_EXTENTS), around the window's own area.
FrameExtents read_frame_extents(GdkWindow* g) {
  GdkRectangle frame;
  gdk_window_get_frame_extents(g, &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(g, &x, &y);
  const int w = gdk_window_get_width(g), h = gdk_window_get_height(g);
  FrameExtents e;
  e.left = std::max(0, x - frame.x);
  e.top = std::max(0, y - frame.y);
  e.right = std::max(0, frame.x + frame.width - (x + w));
  e.bottom = std::max(0, frame.y + frame.height - (y + h));
  return e;
}

struct FrameWait {
  std::promise<Result<FrameExtents>> answer;
  bool answered = false;
  gulong handler = 0;
};

gboolean on_map_for_frame(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* wait = static_cast<FrameWait*>(data);
  if (!wait->answered) {
    wait->answered = true;
    wait->answer.set_value(read_frame_extents(gtk_widget_get_window(widget)));
  }
  g_signal_handler_disconnect(widget, wait->handler);  // frees the wait
  return FALSE;
}

void free_frame_wait(gpointer data, GClosure*) {
  auto* wait = static_cast<FrameWait*>(data);
  if (!wait->answered) wait->answer.set_value(err("a janela foi fechada"));
  delete wait;
}

}  // namespace

// The frame exists once the window manager has mapped the window; GTK reports it with map-event.
Result<FrameExtents> ShellWindow::frame_extents() {
  auto holder = std::make_shared<std::future<Result<FrameExtents>>>();
  Status s = on_gtk([this, holder] {
    if (!gtk_widget_get_visible(GTK_WIDGET(gtk))) return Status(err("a janela não está exibida"));
    auto* wait = new FrameWait;
    *holder = wait->answer.get_future();
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(gtk));
    if (g && !(gdk_window_get_state(g) & GDK_WINDOW_STATE_WITHDRAWN)) {
      wait->answered = true;
      wait->answer.set_value(read_frame_extents(g));
      delete wait;
      return ok_status();
    }
    wait->handler = g_signal_connect_data(gtk, "map-event", G_CALLBACK(on_map_for_frame), wait, free_frame_wait, GConnectFlags(0));
    return ok_status();
  });
  if (!s) return err(s.error());
  // A window manager that never maps it: the caller goes on without the frame.
  if (holder->wait_for(std::chrono::seconds(5)) != std::future_status::ready) return err("a janela não foi mapeada");
  return holder->get();
}

Status ShellWindow::move_frame(double x, double y) {
  // With the default gravity the window manager puts the frame's top-left corner there.
  return on_gtk([this, x, y] {
    gtk_window_move(gtk, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return ok_status();
  });
}

namespace {

void frame_written(gpointer data) {
  auto window = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
  if (!window || !window->alive) return;
  for (const auto& handler : window->frame_handlers) window->app().post_event(handler);
}

void watch_frame(GtkWidget* widget, gpointer data) {
  x11_watch_property(gtk_widget_get_window(widget), "_NET_FRAME_EXTENTS", frame_written, data);
}

}  // namespace

// The window manager writes _NET_FRAME_EXTENTS when it frames the window, and again whenever the frame changes.
void ShellWindow::on_frame_changed(std::function<void()> handler) {
  auto self = shared_from_this();
  app_.run_sync<int>([self, handler] {
    self->frame_handlers.push_back(handler);
    if (self->frame_handlers.size() > 1) return 0;
    auto* weak = new std::weak_ptr<ShellWindow>(self);
    g_object_set_data_full(G_OBJECT(self->gtk), "tessivo-frame-watch", weak,
                           [](gpointer p) { delete static_cast<std::weak_ptr<ShellWindow>*>(p); });
    if (gtk_widget_get_realized(GTK_WIDGET(self->gtk)))
      watch_frame(GTK_WIDGET(self->gtk), weak);
    else
      g_signal_connect(self->gtk, "realize", G_CALLBACK(watch_frame), weak);
    return 0;
  });
}

Result<bool> ShellWindow::is_maximized() {
  auto self = shared_from_this();
  return app_.run_sync<Result<bool>>([self]() -> Result<bool> {
    if (!self->alive) return err("a janela foi fechada");
    return static_cast<bool>(gtk_window_is_maximized(self->gtk));
  });
}

Status ShellWindow::unmaximize() {
  return on_gtk([this] {
    gtk_window_unmaximize(gtk);
    return ok_status();
  });
}

Status ShellWindow::set_icon(const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != static_cast<size_t>(icon.width) * icon.height * 4)
    return err("imagem do ícone inválida");
  return on_gtk([this, icon] {
    auto* copy = new std::vector<uint8_t>(icon.pixels);
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
        [](guchar*, gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, copy);
    gtk_window_set_icon(gtk, pix);
    g_object_unref(pix);
    return ok_status();
  });
}

}  // namespace tessivo::shell
