// The plugin commands: each reads its arguments and calls the area that owns its work (the shell's App for
// windows, events, the dialog, the opener and the process; read_file; the updater).
#include "lib/plugin_commands.h"

#include <fmt/format.h>

#include <atomic>

#include "lib/command_rows.h"
#include "lib/external_url.h"
#include "lib/read_file.h"
#include "platform/app.h"
#include "support/trace.h"
#include "updater/exe_paths.h"
#include "updater/plugin.h"

namespace tessivo {

namespace {

// The two lanes this table uses. An event_loop body runs at once on the thread where the request
// arrived, so anything that waits for the user, the network or a long copy belongs on `task`.
constexpr auto event_loop = Lane::event_loop;
constexpr auto task = Lane::task;

// A member of an object argument (`options`): missing gives `fallback`; of another kind, the argument's error.
template <class T>
Result<T> member(const CommandArgs& a, const char* arg, const Json& object, const char* key, T fallback) {
  auto it = object.find(key);
  // Only an absent key gives the fallback. A key that is present with null is a value of the wrong
  // kind and ends in the error below.
  if (it == object.end()) return fallback;
  const char* expected = "a string";
  // Every T but bool takes the string branch, so this template serves bool and std::string only;
  // another type needs a branch and an `expected` text of its own.
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->template get<bool>();
    expected = "a boolean";
  } else {
    if (it->is_string()) return it->template get<std::string>();
  }
  return err(a.invalid(arg, fmt::format("`{}`: invalid type: {}, expected {}", key, describe_json_value(*it), expected)));
}

// The object under `key`; `required` or not, anything but an object is the argument's error.
Result<Json> object_arg(const CommandArgs& a, const char* key, bool required) {
  TRY_ARG(raw, a.raw(key, required));
  // An optional object that was not sent becomes an empty one, so the readers of its members find
  // nothing and fall back to their defaults without a special case.
  if (!raw) return Json::object();
  if (!raw->is_object()) return err(a.invalid(key, fmt::format("invalid type: {}, expected a map", describe_json_value(*raw))));
  return std::move(*raw);
}

// Windows and webviews.

Json monitor_json(const shell::Monitor& m) {
  // A monitor without a name keeps the "name" key, with null. The nested braces become JSON
  // objects because each inner pair starts with a string.
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"size", {{"width", m.width}, {"height", m.height}}},
              {"position", {{"x", m.x}, {"y", m.y}}},
              {"scaleFactor", m.scale_factor}};
}

// The window named by `label`, the caller's own when absent. Error: "window not found: {}".
Result<std::shared_ptr<shell::Window>> target_window(const CommandArgs& a) {
  TRY_ARG(label, a.opt_text("label"));
  const std::string name = label.value_or(a.request().window_label);
  auto w = a.app().get_window(name);
  // A window that is known but no longer open gets the same error as an unknown label. The shared
  // pointer returned keeps the Window object alive until the command body is done with it.
  if (!w || !w->is_open()) return err(fmt::format("window not found: {}", name));
  return w;
}

Result<Json> cmd_get_all_windows(const CommandArgs& a) { return Json(a.app().window_labels()); }

Result<Json> cmd_available_monitors(const CommandArgs& a) {
  Json list = Json::array();
  for (const auto& m : a.app().available_monitors()) list.push_back(monitor_json(m));
  return list;
}

Result<Json> cmd_outer_position(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  const auto p = w->outer_position();
  return Json{{"x", p.x}, {"y", p.y}};
}

// The table also registers this body for inner_size, so a change to the answer here changes both
// commands.
Result<Json> cmd_outer_size(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  const auto s = w->outer_size();
  return Json{{"width", s.width}, {"height", s.height}};
}

Result<Json> cmd_scale_factor(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  return Json(w->scale_factor());
}

Result<Json> cmd_title(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  return Json(w->title());
}

Result<Json> cmd_is_visible(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  return Json(w->visible_now());
}

Result<Json> cmd_is_fullscreen(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  return Json(w->is_fullscreen());
}

// The window commands that act: null, or the shell's refusal.
template <Status (*act)(shell::Window&)>
Result<Json> window_action(const CommandArgs& a) {
  // The action is a template argument, so window_action<do_hide> is a plain function with the
  // signature the table's `run` takes, and the window lookup with its error is written once.
  TRY_ARG(w, target_window(a));
  return answer(act(*w));
}
// In these one-line actions the comma runs the call first and then yields ok_status(), so they
// report success. do_hide and do_set_focus pass on the Status of the window instead, and that is
// where a refusal can come from.
Status do_destroy(shell::Window& w) { return w.destroy_now(), ok_status(); }
Status do_close(shell::Window& w) { return w.close_now(), ok_status(); }
Status do_show(shell::Window& w) { return w.show_from_page(), ok_status(); }
Status do_hide(shell::Window& w) { return w.hide(); }
Status do_minimize(shell::Window& w) { return w.minimize(), ok_status(); }
Status do_maximize(shell::Window& w) { return w.maximize(), ok_status(); }
Status do_set_focus(shell::Window& w) { return w.set_focus(); }

Result<Json> cmd_set_always_on_top(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  TRY_ARG(value, a.opt_boolean("value"));
  // A missing `value` counts as false, so a call without it turns the setting off;
  // cmd_set_fullscreen follows the same rule.
  return answer(w->set_always_on_top(value.value_or(false)));
}

Result<Json> cmd_set_title(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  TRY_ARG(value, a.opt_text("value"));
  // A missing `value` sets an empty title; it does not keep the old one.
  w->set_title(value.value_or(""));
  return Json(nullptr);
}

Result<Json> cmd_set_fullscreen(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  TRY_ARG(value, a.opt_boolean("value"));
  return answer(w->set_fullscreen(value.value_or(false)));
}

Result<Json> cmd_center(const CommandArgs& a) {
  TRY_ARG(w, target_window(a));
  return answer(w->center());
}

Result<shell::WindowOptions> read_window_options(const CommandArgs& a, const Json& o) {
  shell::WindowOptions w;
  auto label = o.find("label");
  // The label is the one member without a default, so it is read by hand: member() would fill a
  // missing label with its fallback.
  if (label == o.end() || !label->is_string())
    return err(a.invalid("options", "`label`: expected a string"));
  w.label = label->get<std::string>();
  TRY_ARG(url, member<std::string>(a, "options", o, "url", "index.html"));
  TRY_ARG(title, member<std::string>(a, "options", o, "title", ""));
  TRY_ARG(decorations, member(a, "options", o, "decorations", true));
  TRY_ARG(resizable, member(a, "options", o, "resizable", true));
  TRY_ARG(always_on_top, member(a, "options", o, "alwaysOnTop", false));
  TRY_ARG(visible, member(a, "options", o, "visible", true));
  TRY_ARG(focus, member(a, "options", o, "focus", true));
  TRY_ARG(center, member(a, "options", o, "center", false));
  w.url = url, w.title = title, w.decorations = decorations, w.resizable = resizable;
  w.always_on_top = always_on_top, w.visible = visible, w.focus = focus, w.center = center;
  // Sizes and places that are not numbers are left to the defaults.
  auto number = [&](const char* key) -> std::optional<double> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  // Width and height are written only when given, which leaves the defaults of WindowOptions in
  // place. The place below is optional in itself, so x and y take the result directly and stay
  // empty when no number was sent.
  if (auto v = number("width")) w.width = *v;
  if (auto v = number("height")) w.height = *v;
  w.x = number("x");
  w.y = number("y");
  return w;
}

Result<Json> cmd_create_webview_window(const CommandArgs& a) {
  TRY_ARG(o, object_arg(a, "options", true));
  TRY_ARG(options, read_window_options(a, o));
  if (options.url.find("://") != std::string::npos)
    return err("só páginas do próprio programa podem ser abertas numa janela");
  return answer(a.app().create_window(options));
}

Result<Json> cmd_get_all_webviews(const CommandArgs& a) {
  Json labels = Json::array();
  // A webview has no label of its own here: the window's label is given under both keys, one entry
  // for each window.
  for (const auto& l : a.app().window_labels()) labels.push_back({{"label", l}, {"windowLabel", l}});
  return labels;
}

// Events between the pages.

Result<Json> cmd_listen(const CommandArgs& a) {
  // One counter for all windows, starting at 1 and living as long as the program, so two listeners
  // do not get the same id even when different pages ask.
  static std::atomic<uint64_t> next_id{1};
  TRY_ARG(event, a.text("event"));
  a.app().page_listen(a.request().window_label, event);
  return Json(next_id++);
}

Result<Json> cmd_unlisten(const CommandArgs& a) {
  TRY_ARG(event, a.text("event"));
  // A listener is taken away by window label and event name; the id that cmd_listen answered plays
  // no part here.
  a.app().page_unlisten(a.request().window_label, event);
  return Json(nullptr);
}

Result<Json> cmd_emit(const CommandArgs& a) {
  TRY_ARG(event, a.text("event"));
  TRY_ARG(payload, a.raw("payload", false));
  const std::string& source = a.request().window_label;
  if (trace_on()) trace_line(fmt::format("emit {} {}", event, source));
  // A payload that was not sent goes out as null, so receivers still get a value. The calling
  // window's label travels along as the source of the event.
  a.app().emit_from(event, payload.value_or(Json(nullptr)), source);
  return Json(nullptr);
}

Result<Json> cmd_emit_to(const CommandArgs& a) {
  TRY_ARG(event, a.text("event"));
  TRY_ARG(payload, a.raw("payload", false));
  // A label, or an object that names one.
  const Json& args = a.request().args;
  // Read only for its error when `target` is missing. After this line args.at() below finds the
  // key and does not throw, and the value is used by reference from the request instead of the
  // copy in `present`.
  TRY_ARG(present, a.raw("target", true));
  (void)present;
  const Json& target = args.at("target");
  std::string label;
  if (target.is_string()) {
    label = target.get<std::string>();
  } else if (target.is_object()) {
    // An object without a label gives empty text, which is passed on as it stands; a label that is
    // not a string is an error.
    TRY_ARG(named, member<std::string>(a, "target", target, "label", ""));
    label = std::move(named);
  } else {
    return err(a.invalid("target", fmt::format("invalid type: {}, expected a string or a map", describe_json_value(target))));
  }
  a.app().emit_to(label, event, payload.value_or(Json(nullptr)), a.request().window_label);
  return Json(nullptr);
}

// The application's names.

Result<Json> cmd_version(const CommandArgs& a) { return Json(a.app().identity().version); }
Result<Json> cmd_name(const CommandArgs& a) { return Json(a.app().identity().name); }
Result<Json> cmd_identifier(const CommandArgs& a) { return Json(a.app().identity().identifier); }

// Files, the dialog and the opener.

Result<Json> cmd_read_file(const CommandArgs& a) {
  TRY_ARG(path, a.text("path"));
  // The scopes come from the capability check that the dispatcher makes before it queues the
  // command, so the path is judged by what the calling window was granted.
  TRY_ARG(bytes, read_file(path, a.request().scopes));
  // Answered as a JSON binary value and not as an array of numbers, so whoever writes out the
  // answer must handle that kind.
  return Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()));
}

Result<shell::FileDialogRequest> read_dialog_options(const CommandArgs& a, const Json& o) {
  shell::FileDialogRequest d;
  d.parent_label = a.request().window_label;
  TRY_ARG(directory, member(a, "options", o, "directory", false));
  TRY_ARG(multiple, member(a, "options", o, "multiple", false));
  // `directory` has to be read before this line, because it chooses the default title.
  TRY_ARG(title, member<std::string>(a, "options", o, "title", directory ? "Escolher pasta" : "Abrir arquivo"));
  d.directory = directory, d.multiple = multiple, d.title = title;
  // Leniency differs by level: `filters` that is no array is ignored, an entry that is no object
  // is an error, and an extension that is no string is skipped. A filter left with no extensions
  // is still added.
  if (auto f = o.find("filters"); f != o.end() && f->is_array())
    for (const Json& filter : *f) {
      if (!filter.is_object()) return err(a.invalid("options", "`filters`: expected a map"));
      TRY_ARG(name, member<std::string>(a, "options", filter, "name", ""));
      shell::FileFilter out{name, {}};
      if (auto e = filter.find("extensions"); e != filter.end() && e->is_array())
        for (const Json& ext : *e)
          if (ext.is_string()) out.extensions.push_back(ext.get<std::string>());
      d.filters.push_back(std::move(out));
    }
  return d;
}

Result<Json> cmd_open(const CommandArgs& a) {
  TRY_ARG(o, object_arg(a, "options", false));
  TRY_ARG(request, read_dialog_options(a, o));
  auto chosen = a.app().choose_files(request);
  if (!chosen) return Json(nullptr);
  // The answer's shape follows the request, not the number of files: with `multiple` one file
  // still gives an array, and without it the answer is a single path. No choice gives null.
  if (request.multiple) return Json(*chosen);
  return chosen->empty() ? Json(nullptr) : Json(chosen->front());
}

Result<Json> cmd_open_url(const CommandArgs& a) {
  TRY_ARG(url, a.text("url"));
  // Two separate tests must both pass: first the scopes granted to the calling window, then the
  // form of the address, whatever the scopes say. Only after both does the address reach the
  // system's handler.
  if (!url_allowed(url, a.request().scopes)) return err(fmt::format("URL não permitida: {}", url));
  if (Status safe = check_external_url(url); !safe) return answer(std::move(safe));
  return answer(a.app().open_url(url));
}

// The process.

Result<Json> cmd_exit(const CommandArgs& a) {
  // A missing code means 0, the usual value for success.
  TRY_ARG(code, a.opt_i64("code"));
  // The loop ends once this answer has gone.
  a.app().exit(static_cast<int>(code.value_or(0)));
  return Json(nullptr);
}

Result<Json> cmd_restart(const CommandArgs& a) {
  // The path taken at start: after an update /proc/self/exe names the backup.
  auto exe = updater::running_exe_path();
  // Both failures, finding the path and starting the program, carry the same prefix, so the page
  // shows one kind of message with the cause after it.
  if (!exe) return err(fmt::format("Erro ao reiniciar: {}", exe.error()));
  if (Status started = a.app().restart(exe->string()); !started)
    return err(fmt::format("Erro ao reiniciar: {}", started.error()));
  return Json(nullptr);
}

// The updater.

Result<Json> cmd_check(const CommandArgs&) { return updater::check(updater::updater_settings()); }

Result<Json> cmd_download_and_install(const CommandArgs& a) {
  TRY_ARG(rid, a.i64("rid"));
  TRY_ARG(channel, a.opt_text("onEvent"));
  shell::App& app = a.app();
  // The callback holds the App by reference and its own copy of `channel`, and nothing of `a`.
  // Progress goes out as events under the name in `onEvent`; without a name the messages are
  // dropped and the installation runs all the same.
  return answer(updater::download_and_install(updater::updater_settings(), rid, [&app, channel](const Json& m) {
    if (channel && !channel->empty()) app.emit(*channel, m);
  }));
}

const std::vector<CommandEntry>& rows() {
  // Built on the first call and constant from then on. The span from plugin_commands() points into
  // this vector, and names are string_views, so they must be literals or outlive the table. No row
  // sets `start`: each command answers with what its body returns.
  static const std::vector<CommandEntry> entries = {
      {"plugin:window|get_all_windows", event_loop, cmd_get_all_windows},
      {"plugin:window|available_monitors", event_loop, cmd_available_monitors},
      {"plugin:window|outer_position", event_loop, cmd_outer_position},
      {"plugin:window|outer_size", event_loop, cmd_outer_size},
      {"plugin:window|inner_size", event_loop, cmd_outer_size},  // no frame on this platform
      {"plugin:window|scale_factor", event_loop, cmd_scale_factor},
      {"plugin:window|title", event_loop, cmd_title},
      {"plugin:window|is_visible", event_loop, cmd_is_visible},
      {"plugin:window|is_fullscreen", event_loop, cmd_is_fullscreen},
      {"plugin:window|destroy", event_loop, window_action<do_destroy>},
      {"plugin:window|close", event_loop, window_action<do_close>},
      {"plugin:window|show", event_loop, window_action<do_show>},
      {"plugin:window|hide", event_loop, window_action<do_hide>},
      {"plugin:window|minimize", event_loop, window_action<do_minimize>},
      {"plugin:window|maximize", event_loop, window_action<do_maximize>},
      {"plugin:window|set_focus", event_loop, window_action<do_set_focus>},
      {"plugin:window|set_always_on_top", event_loop, cmd_set_always_on_top},
      {"plugin:window|set_title", event_loop, cmd_set_title},
      {"plugin:window|set_fullscreen", event_loop, cmd_set_fullscreen},
      {"plugin:window|center", event_loop, cmd_center},
      {"plugin:webview|create_webview_window", event_loop, cmd_create_webview_window},
      {"plugin:webview|get_all_webviews", event_loop, cmd_get_all_webviews},
      {"plugin:event|listen", event_loop, cmd_listen},
      {"plugin:event|unlisten", event_loop, cmd_unlisten},
      {"plugin:event|emit", event_loop, cmd_emit},
      {"plugin:event|emit_to", event_loop, cmd_emit_to},
      {"plugin:app|version", event_loop, cmd_version},
      {"plugin:app|name", event_loop, cmd_name},
      {"plugin:app|identifier", event_loop, cmd_identifier},
      {"plugin:app|shell_version", event_loop, cmd_version},
      {"plugin:fs|read_file", task, cmd_read_file},
      {"plugin:dialog|open", task, cmd_open},  // waits for the user on a thread of its own
      {"plugin:opener|open_url", event_loop, cmd_open_url},
      {"plugin:process|exit", event_loop, cmd_exit},
      {"plugin:process|restart", event_loop, cmd_restart},
      {"plugin:updater|check", task, cmd_check},
      {"plugin:updater|download_and_install", task, cmd_download_and_install},
  };
  return entries;
}

}  // namespace

std::span<const CommandEntry> plugin_commands() { return rows(); }

}  // namespace tessivo
