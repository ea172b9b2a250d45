#include "lib/capability.h"

#include <iterator>

namespace tessivo {

namespace {
const char* kWindowLabels[] = {"main", "zorvane-app", "projection"};

// The plugin commands granted to the three windows. The file-system write commands (write_text_file,
// mkdir) are left out: no page uses them, and a page must not be able to write files.
const char* kGranted[] = {
    // app
    "app|bundle_type", "app|identifier", "app|name", "app|register_listener", "app|remove_listener",
    "app|supports_multiple_windows", "app|version", "app|shell_version",
    // dialog
    "dialog|message", "dialog|open", "dialog|save",
    // event
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    // fs (read_file is granted below with its scope)
    "fs|exists", "fs|read_dir", "fs|read_text_file", "fs|read_text_file_lines", "fs|read_text_file_lines_next",
    // image
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    // menu
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked", "menu|is_enabled",
    "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove", "menu|remove_at", "menu|set_accelerator",
    "menu|set_as_app_menu", "menu|set_as_help_menu_for_nsapp", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled", "menu|set_icon", "menu|set_text",
    "menu|text",
    // opener
    "opener|open_url", "opener|reveal_item_in_dir",
    // path
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join", "path|normalize",
    "path|resolve", "path|resolve_directory",
    // process
    "process|exit", "process|restart",
    // resources
    "resources|close",
    // tray
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click", "tray|set_temp_dir_path",
    "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    // updater
    "updater|check", "updater|download", "updater|download_and_install", "updater|install",
    // webview
    "webview|create_webview_window", "webview|get_all_webviews", "webview|internal_toggle_devtools",
    "webview|webview_position", "webview|webview_size",
    // window: queries
    "window|activity_name", "window|available_monitors", "window|current_monitor", "window|cursor_position",
    "window|get_all_windows", "window|inner_position", "window|inner_size", "window|internal_toggle_maximize",
    "window|is_always_on_top", "window|is_closable", "window|is_decorated", "window|is_enabled", "window|is_focused",
    "window|is_fullscreen", "window|is_maximizable", "window|is_maximized", "window|is_minimizable",
    "window|is_minimized", "window|is_resizable", "window|is_visible", "window|monitor_from_point",
    "window|outer_position", "window|outer_size", "window|primary_monitor", "window|scale_factor",
    "window|scene_identifier", "window|theme", "window|title",
    // window: actions
    "window|center", "window|close", "window|create", "window|destroy", "window|hide", "window|maximize",
    "window|minimize", "window|set_always_on_top", "window|set_focus", "window|set_fullscreen",
    "window|set_position", "window|set_size", "window|set_title", "window|show", "window|start_dragging",
};

Capability build_capability() {
  Capability cap;
  const std::vector<std::string> windows(std::begin(kWindowLabels), std::end(kWindowLabels));
  for (const char* key : kGranted) cap.granted[std::string("plugin:") + key].push_back(Grant{windows, std::nullopt});
  cap.granted["plugin:fs|read_file"].push_back(Grant{windows, 1});
  // Only the data folder's subtree may be read, and never the web engine's profile inside it.
  cap.command_scopes[1] = AccessScope{{kDataFolderTree}, {}};
  cap.global_scopes["fs"] = AccessScope{{}, {kWebEngineTree}};
  cap.global_scopes["opener"] = AccessScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  return cap;
}
}  // namespace

const Capability& builtin_capability() {
  static const Capability cap = build_capability();
  return cap;
}

}  // namespace tessivo
