// Clicks wait for the keys typed before them, keys for the clicks before them (the rules: shell/input_order.h).
// This side watches the view's events before the engine does, holds what the rules hold, asks the page for its
// counts of keys and buttons and gives the held events back to GTK in the order they came.
#include "shell/input_order.h"

#include <fmt/format.h>

#include "shell/shell_internal.h"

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
    for (auto& [kind, e] : state.held) gdk_event_free(e);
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

gboolean on_key(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  const GdkEventKey& k = event->key;
  const io::Route route = io::route_key(o->state, {k.type == GDK_KEY_PRESS, k.time, k.keyval, k.hardware_keycode, k.state});
  if (route == io::Route::Pass) return FALSE;
  io::hold(o->state, io::Kind::Key, gdk_event_copy(event));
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
  const io::Route route = io::route_pointer(o->state, kind);
  if (route == io::Route::Pass) return FALSE;
  io::hold(o->state, kind, gdk_event_copy(event));
  if (route == io::Route::Ask) ask_page(o);
  return TRUE;
}

}  // namespace

void keep_input_order(WebKitWebView* view) {
  auto* o = new InputOrder;
  o->view = view;
  g_object_set_data_full(G_OBJECT(view), "tessivo-input-order", o, [](gpointer p) { delete static_cast<InputOrder*>(p); });
  for (const char* signal : {"key-press-event", "key-release-event"}) g_signal_connect(view, signal, G_CALLBACK(on_key), o);
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_pointer), o);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
}

}  // namespace tessivo::shell
