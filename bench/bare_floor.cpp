// The floor the live path is measured against: what the engine itself needs to put the next slide on the
// projector. A console window whose page posts a message on an arrow key (or a click on a card); the
// handler sets the next slide's text in a full-screen view on the second monitor, in a web process of its
// own. Same environment decisions (renderer) as the program, and its projection window told it is active as
// the program's is (else the engine drops the view's frame and repaints the whole monitor on a later slide).
//   bench_bare_floor                (the console on the first monitor, the projection at x 1920)
//   bench_bare_floor --inactive     (the projection's window left inactive, as a window without the focus is)
//   bench_bare_floor --shadows      (the text carries the projector's three blurred shadows: the program's
//                                    shadows on the engine's shortest way)
//   bench_bare_floor --look PAGE    (the projection shows the page at PAGE: the program's own slides
//                                    as it drew them, each set by the page's show(index), nothing fitted)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "start/start_env.h"

namespace {

const char* kConsole = R"(<!doctype html><html><head><meta charset="UTF-8"><title>floor-console</title></head>
<body style="margin:0;background:#111;color:#ddd;font:16px sans-serif">
<div id="cards" style="display:grid;grid-template-columns:repeat(4,260px);gap:12px;padding:12px"></div>
<script>
const cards = document.getElementById('cards');
for (let i = 0; i < 24; i++) {
  const c = document.createElement('div');
  c.dataset.index = i;
  c.style.cssText = 'height:80px;background:#222;border-radius:6px;padding:8px';
  c.textContent = 'Estrofe ' + (i + 1);
  c.onclick = () => post({ go: i });
  cards.appendChild(c);
}
let index = 0;
function post(m) {
  if (m.go !== undefined) index = m.go;
  window.webkit.messageHandlers.floor.postMessage(index);
  for (const c of cards.children) c.style.outline = Number(c.dataset.index) === index ? '2px solid #2e65fd' : '';
}
addEventListener('keydown', (e) => {
  if (e.key === 'ArrowRight') post({ go: Math.min(23, index + 1) });
  else if (e.key === 'ArrowLeft') post({ go: Math.max(0, index - 1) });
});
</script></body></html>)";

const char* kProjection = R"(<!doctype html><html><head><meta charset="UTF-8"><title>floor-projection</title></head>
<body style="margin:0;background:#000;overflow:hidden">
<div id="text" style="position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;
justify-content:center;color:#fff;font:700 64px sans-serif;line-height:1.3;text-align:center"></div>
<script>
if (location.hash === '#shadows')
  document.getElementById('text').style.textShadow = '2px 2px 8px #000000e6, 0 0 20px #00000080, 0 25px 25px #00000026';
function show(index) {
  const n = index + 1;
  const lines = ['Estrofe ' + n + ' do louvor', 'Segunda linha da estrofe ' + n, 'Terceira linha, mais longa ' + n,
                 'Quarta linha ' + n];
  document.getElementById('text').innerHTML = lines.map((l) => '<div>' + l + '</div>').join('');
}
show(-1);
</script></body></html>)";

WebKitWebView* g_projection = nullptr;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const std::string script = "show(" + std::to_string(jsc_value_to_int32(value)) + ")";
  webkit_web_view_evaluate_javascript(g_projection, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

GtkWidget* window_with(WebKitWebView* view, const char* title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return window;
}

void tell_active(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || gtk_window_is_active(window)) return;
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  focus->focus_change.window = GDK_WINDOW(g_object_ref(gdk));
  focus->focus_change.in = TRUE;
  focus->focus_change.send_event = TRUE;
  gtk_widget_send_focus_change(GTK_WIDGET(window), focus);
  gdk_event_free(focus);
}

}  // namespace

int main(int argc, char** argv) {
  bool keep_active = true, shadows = false;
  std::string look;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    shadows = shadows || arg == "--shadows";
    if (arg == "--look" && i + 1 < argc) look = argv[++i];
    keep_active = keep_active && arg != "--inactive";
  }
  tessivo::prepare_start_environment();
  gtk_init(nullptr, nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "floor");
  g_signal_connect(ucm, "script-message-received::floor", G_CALLBACK(on_message), nullptr);
  auto* console = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  GtkWidget* console_window = window_with(console, "floor-console");
  gtk_window_set_default_size(GTK_WINDOW(console_window), 1200, 800);
  gtk_window_move(GTK_WINDOW(console_window), 0, 0);
  g_signal_connect(console_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(console, kConsole, "floor://console/");

  // A context of its own: the projection's page never shares a web process with the console's.
  WebKitWebContext* own = webkit_web_context_new();
  g_projection = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", own, nullptr));
  GtkWidget* projection_window = window_with(g_projection, "floor-projection");
  gtk_window_set_decorated(GTK_WINDOW(projection_window), FALSE);
  gtk_window_set_accept_focus(GTK_WINDOW(projection_window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(projection_window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(projection_window), 1920, 1080);
  gtk_window_move(GTK_WINDOW(projection_window), 1920, 0);
  if (!look.empty()) {
    // Its fonts and pictures are files beside it.
    WebKitSettings* settings = webkit_web_view_get_settings(g_projection);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    gchar* uri = g_filename_to_uri(look.c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(g_projection, uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(g_projection, kProjection, shadows ? "floor://projection/#shadows" : "floor://projection/");
  }

  // The look page says in its title what it prepared; the bench's log shows it.
  g_signal_connect(g_projection, "notify::title", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer) {
    g_printerr("[floor] %s\n", webkit_web_view_get_title(WEBKIT_WEB_VIEW(view)));
  }), nullptr);
  gtk_widget_show_all(projection_window);
  GdkScreen* screen = gtk_widget_get_screen(projection_window);
  gtk_window_fullscreen_on_monitor(GTK_WINDOW(projection_window), screen,
                                   gdk_display_get_n_monitors(gdk_screen_get_display(screen)) > 1 ? 1 : 0);
  gtk_widget_show_all(console_window);
  gtk_widget_grab_focus(GTK_WIDGET(console));
  if (keep_active) {
    // As the program does: the engine keeps the frame of a view in the active window only.
    g_signal_connect_after(projection_window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
      tell_active(GTK_WINDOW(w));
      return FALSE;
    }), nullptr);
    g_signal_connect(projection_window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
      g_idle_add(+[](gpointer w) {
        tell_active(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      }, w);
    }), nullptr);
    tell_active(GTK_WINDOW(projection_window));
  }
  gtk_main();
  return 0;
}
