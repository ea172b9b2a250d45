// Clicks wait for the keys typed before them. The web engine hands a view's key events to its page one at a
// time, and its mouse events on their own: on a busy machine a click overtook the last keys typed, which then
// went to whatever the click had focused, or were lost with the fields a save had just emptied. A click that
// follows keys the page may not have yet is held, with whatever comes after it, until the page has counted
// those keys (the bridge counts them), and then given to the engine in the order it came.
#include <fmt/format.h>

#include <deque>

#include "shell/shell_internal.h"

namespace tessivo::shell {

namespace {

// A page that never counts some key (none should) holds a click no longer than this after its last key.
constexpr int kCatchUpStallMs = 1000;

struct InputOrder {
  WebKitWebView* view = nullptr;
  uint64_t keys_sent = 0;     // key events handed to the engine
  uint64_t keys_in_step = 0;  // keys_sent when the page last had them all
  int64_t page_offset = 0;    // the page's count minus keys_sent, when last in step
  bool holding = false;
  bool replaying = false;
  std::deque<GdkEvent*> held;

  ~InputOrder() {
    for (GdkEvent* e : held) gdk_event_free(e);
  }
};

void catch_up(InputOrder* o);

void release(InputOrder* o) {
  while (!o->held.empty()) {
    GdkEvent* e = o->held.front();
    if (e->type == GDK_BUTTON_PRESS && o->keys_sent > o->keys_in_step) {
      catch_up(o);  // keys given back before this click: it waits for them in turn
      return;
    }
    o->held.pop_front();
    if (!gtk_widget_in_destruction(GTK_WIDGET(o->view))) {
      o->replaying = true;
      gtk_main_do_event(e);  // the whole way again: the window, its input method, the view
      o->replaying = false;
    }
    gdk_event_free(e);
  }
  o->holding = false;
}

void on_caught_up(GObject* source, GAsyncResult* result, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Whatever the page answered, it is taken as in step from now on: a count it never reaches holds one
  // click at most.
  if (value && jsc_value_is_number(value)) o->page_offset = static_cast<int64_t>(jsc_value_to_double(value)) - static_cast<int64_t>(o->keys_sent);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  o->keys_in_step = o->keys_sent;
  release(o);
  g_object_unref(o->view);
}

void catch_up(InputOrder* o) {
  o->holding = true;
  const int64_t target = static_cast<int64_t>(o->keys_sent) + o->page_offset;
  const std::string body = fmt::format(
      "return window.__TESSIVO__ && window.__TESSIVO__.__keysReached ? window.__TESSIVO__.__keysReached({}, {}) : {};",
      target, kCatchUpStallMs, target);
  g_object_ref(o->view);  // kept until the answer: the state lives as long as the view
  webkit_web_view_call_async_javascript_function(o->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_caught_up, o);
}

gboolean on_key(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  if (o->holding && !o->replaying) {
    o->held.push_back(gdk_event_copy(event));
    return TRUE;
  }
  ++o->keys_sent;
  return FALSE;
}

gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* o = static_cast<InputOrder*>(data);
  if (o->replaying) return FALSE;
  if (!o->holding && !(event->type == GDK_BUTTON_PRESS && o->keys_sent > o->keys_in_step)) return FALSE;
  o->held.push_back(gdk_event_copy(event));
  if (!o->holding) catch_up(o);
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
}

}  // namespace tessivo::shell
