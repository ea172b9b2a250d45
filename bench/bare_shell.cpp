// The floor the program's start-up is measured against: a bare GTK window with one WebKit view showing a
// small page, nothing else. Same environment decisions as the program; automation is allowed so the bench
// reads the page's paint timing the same way for both.
//   bench_bare_shell            (started by WebKitWebDriver from bench/shell_bench.mjs)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "start/start_env.h"

namespace {

// With TESSIVO_TRACE_DRAW set, the same start-up stamps as the program's (bench/first_paint_phases.mjs).
void trace(const char* what) {
  if (std::getenv("TESSIVO_TRACE_DRAW")) std::fprintf(stderr, "[trace] %s %.3f\n", what, g_get_real_time() / 1000.0);
}
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  char line[32];
  std::snprintf(line, sizeof line, "load-%d main", static_cast<int>(event));
  trace(line);
}
gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  trace("draw-start console");
  return FALSE;
}

const char* kPage = R"(<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>bare</title></head>
<body style="margin:0"><div style="position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;
justify-content:center;background:#060810;font-family:Inter,system-ui,sans-serif">
<div style="width:180px;height:180px;margin-bottom:24px;border-radius:36px;background:#2e65fd"></div>
<div style="color:rgba(255,255,255,.6);font-size:14px;font-weight:500;letter-spacing:.5px">Carregando...</div>
</div></body></html>)";

WebKitWebView* g_view = nullptr;

WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-shell");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), nullptr);
}

}  // namespace

int main() {
  trace("run");
  tessivo::prepare_start_environment();
  trace("gtk-init");
  gtk_init(nullptr, nullptr);
  trace("gtk-ready");
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  g_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", TRUE, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(g_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(g_view, "draw", G_CALLBACK(on_draw), nullptr);
  trace("window-created main");
  webkit_web_view_load_html(g_view, kPage, "bare://localhost/");
  gtk_widget_show_all(window);
  trace("main-loop");
  gtk_main();
  return 0;
}
