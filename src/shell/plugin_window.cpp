// Window and webview plugin commands ("plugin:window|…", "plugin:webview|…"), on the GTK thread.
#include <fmt/format.h>

#include "shell/shell_internal.h"

namespace tessivo::shell {

namespace {

// Answers the window and webview commands a page sends, reading their JSON arguments and calling
// GTK directly, so it must run on the GTK thread. run_window_plugin first handles the commands
// that need no existing window: creating one, and listing windows, webviews or monitors. The
// others look up a live window by label, act on it and answer with a value or null. A true result
// means the reply was answered; false means the command was not recognized and the reply was left
// untouched, so the caller can still answer it.
Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"size", {{"width", m.width}, {"height", m.height}}},
              {"position", {{"x", m.x}, {"y", m.y}}},
              {"scaleFactor", m.scale_factor}};
}

// GTK 3 scales are whole numbers, so the multiplications below stay exact.
int window_scale(ShellWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk)); }

// Only the label is required: at() throws when it is missing. The value() calls fall back on a
// missing key but throw when the key holds another type.
WindowOptions read_options(const Json& o) {
  WindowOptions w;
  w.label = o.at("label").get<std::string>();
  w.url = o.value("url", std::string("index.html"));
  w.title = o.value("title", std::string(""));
  w.decorations = o.value("decorations", true);
  w.resizable = o.value("resizable", true);
  w.always_on_top = o.value("alwaysOnTop", false);
  w.visible = o.value("visible", true);
  w.focus = o.value("focus", true);
  w.center = o.value("center", false);
  // The number check lets a page send null or leave the key out; the field then keeps the default
  // from WindowOptions.
  if (o.contains("width") && o["width"].is_number()) w.width = o["width"].get<double>();
  if (o.contains("height") && o["height"].is_number()) w.height = o["height"].get<double>();
  if (o.contains("x") && o["x"].is_number()) w.x = o["x"].get<double>();
  if (o.contains("y") && o["y"].is_number()) w.y = o["y"].get<double>();
  return w;
}

}  // namespace

bool run_window_plugin(ShellApp& app, ShellWindow& caller, const std::string& plugin, const std::string& name,
                       const Json& args, ReplyPtr reply) {
  if (plugin == "webview") {
    if (name == "create_webview_window") {
      const Json& o = args.at("options");
      const WindowOptions options = read_options(o);
      // Any "://" in the text is enough to refuse it, and this happens before a window is made. A
      // relative page such as index.html passes.
      if (options.url.find("://") != std::string::npos) {
        reply->answer(err("só páginas do próprio programa podem ser abertas numa janela"));
        return true;
      }
      auto w = app.create_window(options);
      reply->answer(w ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(w).take_error()));
      return true;
    }
    if (name == "get_all_webviews") {
      Json labels = Json::array();
      // Each window is listed with its one webview, which goes by the same label.
      for (const auto& l : app.window_labels()) labels.push_back({{"label", l}, {"windowLabel", l}});
      reply->answer(labels);
      return true;
    }
    return false;
  }
  if (plugin != "window") return false;

  if (name == "get_all_windows") {
    reply->answer(Json(app.window_labels()));
    return true;
  }
  if (name == "available_monitors") {
    Json list = Json::array();
    for (const auto& m : app.monitors_on_gtk()) list.push_back(monitor_json(m));
    reply->answer(list);
    return true;
  }
  // Every other window command acts on the window named by `label` (the caller's own when absent).
  const std::string label = args.contains("label") && args["label"].is_string() ? args["label"].get<std::string>()
                                                                                   : caller.label();
  // The lookup comes before the command name is examined, so an unknown command for a missing
  // window answers "window not found" instead of returning false.
  auto w = app.find_window(label);
  // An entry can be found after its GTK window is gone, so alive is checked before the gtk pointer
  // is used.
  if (!w || !w->alive) {
    reply->answer(err(fmt::format("window not found: {}", label)));
    return true;
  }
  GtkWindow* gtk = w->gtk;
  auto ok = [&] { reply->answer(Json(nullptr)); };
  // Missing or not a boolean counts as false: set_fullscreen without a value leaves fullscreen.
  const bool value = args.contains("value") && args["value"].is_boolean() && args["value"].get<bool>();
  if (name == "outer_position") {
    const int scale = window_scale(*w);
    int x = 0, y = 0;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    // The frame position needs a realized window. At scale 2, a frame at 50, 30 answers 100, 60 in
    // device pixels.
    if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x, y = frame.y;
    } else {
      gtk_window_get_position(gtk, &x, &y);
    }
    reply->answer(Json{{"x", x * scale}, {"y", y * scale}});
  } else if (name == "outer_size" || name == "inner_size") {
    // Both names get the same answer, GTK's window size in device pixels: 800 by 600 at scale 2
    // gives 1600 by 1200.
    const int scale = window_scale(*w);
    int width = 0, height = 0;
    gtk_window_get_size(gtk, &width, &height);
    reply->answer(Json{{"width", width * scale}, {"height", height * scale}});
  } else if (name == "scale_factor") {
    reply->answer(Json(window_scale(*w)));
  } else if (name == "title") {
    reply->answer(Json(std::string(gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : "")));
  } else if (name == "is_visible") {
    reply->answer(Json(gtk_widget_get_visible(GTK_WIDGET(gtk)) != FALSE && !w->veiled));  // veiled: hidden
  } else if (name == "is_fullscreen") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    // Without a GdkWindow the left side is null and the answer is false.
    reply->answer(Json(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)));
  } else if (name == "destroy") {
    // Ends the window at once, without the delete-event that close sends and a handler may stop.
    // The gtk pointer must not be used after this.
    gtk_widget_destroy(GTK_WIDGET(gtk));
    ok();
  } else if (name == "close") {
    gtk_window_close(gtk);
    ok();
  } else if (name == "show") {
    // A plain gtk_widget_show has no effect on a widget already marked visible, so a veiled window
    // goes through its own show().
    if (w->veiled)
      (void)w->show();  // the veil taken off
    else
      gtk_widget_show(GTK_WIDGET(gtk));
    ok();
  } else if (name == "hide") {
    (void)w->hide();
    ok();
  } else if (name == "minimize") {
    gtk_window_iconify(gtk);
    ok();
  } else if (name == "maximize") {
    gtk_window_maximize(gtk);
    ok();
  } else if (name == "set_focus") {
    // Presenting also shows a hidden window and asks the window manager to raise it.
    gtk_window_present(gtk);
    ok();
  } else if (name == "set_always_on_top") {
    gtk_window_set_keep_above(gtk, value);
    ok();
  } else if (name == "set_title") {
    // A missing value clears the title; one that is not text makes value() throw before any
    // answer.
    gtk_window_set_title(gtk, args.value("value", std::string("")).c_str());
    ok();
  } else if (name == "set_fullscreen" || name == "center") {
    // The same code as the native side's requests; inline here on the GTK thread.
    Status s = name == "center" ? w->center() : w->set_fullscreen(value);
    // These two can fail, so their error goes to the page instead of a plain null.
    reply->answer(s ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(s).take_error()));
  } else {
    return false;
  }
  return true;
}

}  // namespace tessivo::shell
