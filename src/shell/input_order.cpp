// Clicks wait for the keys typed before them, keys for the clicks before them (the rules: shell/input_order.h).
// This side watches the view's events before the engine does, holds what the rules hold, asks the page for its
// counts of keys and buttons and gives the held events back to GTK in the order they came.
#include "shell/input_order.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "shell/shell_internal.h"
#include "shell/x11_raw_presses.h"

namespace tessivo::shell {

namespace {

namespace io = input_order;

// The page answers what it has once nothing has come for this long; short of what it was asked, it is asked
// again (input_order::kShortAnswersAskedAgain).
constexpr int kCatchUpStallMs = 1000;

struct InputOrder {
  WebKitWebView* view = nullptr;
  io::State<GdkEvent*> state;

  ~InputOrder() {
    for (auto& h : state.held) gdk_event_free(h.event);
  }
};

void ask_page(InputOrder* o);

void give_back(InputOrder* o) {
  const bool ask_again = io::give_held(o->state, [o](GdkEvent* e) {
    if (!gtk_widget_in_destruction(GTK_WIDGET(o->view))) gtk_main_do_event(e);  // the whole way again: the window, its input method, the view
    gdk_event_free(e);
  });
  if (ask_again) ask_page(o);
}

void on_page_count(GObject* source, GAsyncResult* result, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::optional<io::PageCounts> counts;
  if (value && jsc_value_is_array(value)) {
    JSCValue* keyups = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* buttons = jsc_value_object_get_property_at_index(value, 1);
    if (jsc_value_is_number(keyups) && jsc_value_is_number(buttons))
      counts = io::PageCounts{static_cast<int64_t>(jsc_value_to_double(keyups)), static_cast<int64_t>(jsc_value_to_double(buttons))};
    g_object_unref(keyups);
    g_object_unref(buttons);
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (io::page_answered(o->state, counts))
    ask_page(o);
  else
    give_back(o);
  g_object_unref(o->view);
}

void ask_page(InputOrder* o) {
  const io::Keys keys = io::keys_to_reach(o->state);
  const std::string body = fmt::format(
      "return window.__TESSIVO__ && window.__TESSIVO__.__inputReached ? window.__TESSIVO__.__inputReached({}, {}, {}, {}) : [{}, {}];",
      keys.ups, keys.downs, keys.buttons, kCatchUpStallMs, keys.ups, keys.buttons);
  g_object_ref(o->view);  // kept until the answer: the state lives as long as the view
  webkit_web_view_call_async_javascript_function(o->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_page_count, o);
}

// The views whose input is kept in order; GTK thread only.
std::vector<InputOrder*>& orders() {
  static std::vector<InputOrder*> all;
  return all;
}

struct Overdue {
  InputOrder* order;
  uint32_t time;
};

gboolean on_press_overdue(gpointer data) {
  auto* overdue = static_cast<Overdue*>(data);
  InputOrder* o = overdue->order;
  if (std::find(orders().begin(), orders().end(), o) != orders().end() && io::press_overdue(o->state, overdue->time))
    give_back(o);
  delete overdue;
  return G_SOURCE_REMOVE;
}

// A press the X server has had: the view under the pointer holds the keys typed after it until it has it.
void on_raw_press(uint32_t time, gpointer) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = display ? gdk_seat_get_pointer(gdk_display_get_default_seat(display)) : nullptr;
  GdkWindow* under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
  if (!under) return;  // on another program's window, or on a title bar
  for (InputOrder* o : orders()) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(o->view));
    if (gdk_window_get_toplevel(under) != gtk_widget_get_window(top)) continue;
    io::press_coming(o->state, time);
    // A window manager that keeps the press for itself: the keys go on after the page's stall time.
    g_timeout_add(kCatchUpStallMs, on_press_overdue, new Overdue{o, time});
  }
}

gboolean on_key(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  const GdkEventKey& k = event->key;
  const io::Route route = io::route_key(o->state, {k.type == GDK_KEY_PRESS, k.time, k.keyval, k.hardware_keycode, k.state});
  if (route == io::Route::Pass) return FALSE;
  io::hold(o->state, io::Kind::Key, gdk_event_copy(event), k.time);
  if (route == io::Route::Ask) ask_page(o);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) io::page_restarted(static_cast<InputOrder*>(data)->state);
}

gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  // A double click's second press comes twice (GDK_BUTTON_PRESS, then GDK_2BUTTON_PRESS) and reaches the page once.
  const io::Kind kind = event->type == GDK_BUTTON_PRESS     ? io::Kind::Press
                        : event->type == GDK_BUTTON_RELEASE ? io::Kind::Release
                                                            : io::Kind::Pointer;
  const uint32_t time = gdk_event_get_time(event);
  if (io::pointer_came(o->state, kind, time)) {
    io::hold_in_order(o->state, kind, gdk_event_copy(event), time);
    if (!o->state.asking) give_back(o);
    return TRUE;
  }
  const io::Route route = io::route_pointer(o->state, kind);
  if (route == io::Route::Pass) return FALSE;
  io::hold(o->state, kind, gdk_event_copy(event), time);
  if (route == io::Route::Ask) ask_page(o);
  return TRUE;
}

}  // namespace

void keep_input_order(WebKitWebView* view) {
  static const bool watching = [] {
    x11_watch_raw_presses(gdk_display_get_default(), on_raw_press, nullptr);
    return true;
  }();
  (void)watching;
  auto* o = new InputOrder;
  o->view = view;
  orders().push_back(o);
  g_object_set_data_full(G_OBJECT(view), "tessivo-input-order", o, [](gpointer p) {
    auto* order = static_cast<InputOrder*>(p);
    std::erase(orders(), order);
    delete order;
  });
  for (const char* signal : {"key-press-event", "key-release-event"}) g_signal_connect(view, signal, G_CALLBACK(on_key), o);
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_pointer), o);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
}

}  // namespace tessivo::shell
