#pragma once
// What the rest of the program needs of the application shell: windows by label, events both ways, the
// monitor list, and what the pages' plugin commands do through it (window operations, the file dialog, the
// system's opener, the process). Plain C++ only: the GTK and WebKit side lives in the shell's own files,
// and tests use fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo::shell {

struct Monitor {
  std::optional<std::string> name;  // the output's connector name, e.g. "HDMI-1"
  uint32_t width = 0;               // physical pixels (logical geometry times the scale)
  uint32_t height = 0;
  int32_t x = 0;  // physical pixels of the top-left corner
  int32_t y = 0;
  double scale_factor = 1.0;
  // What panels and docks leave of it, physical pixels; a width of 0 when unknown.
  int32_t work_x = 0;
  int32_t work_y = 0;
  uint32_t work_width = 0;
  uint32_t work_height = 0;
};

// What the window manager's frame (title bar, borders) adds on each side of a window, logical pixels.
struct FrameExtents {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// 8-bit RGBA pixels, row by row.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// A window a page asks for (plugin:webview|create_webview_window), or the configured one.
struct WindowOptions {
  std::string label;
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> x, y;  // logical pixels
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool focus = true;
};

struct WindowPosition {
  int x = 0;  // physical pixels
  int y = 0;
};
struct WindowSize {
  int width = 0;  // physical pixels
  int height = 0;
};

// The file dialog a page opens (plugin:dialog|open).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};
struct FileDialogRequest {
  std::string parent_label;  // the window it is modal for
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// The program's names, as the configuration gives them.
struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

// A window found by its label. Any thread may call these; the work runs on the event loop.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Result<bool> is_visible() = 0;  // as the window's last show or hide left it; never waits
  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Hidden but kept mapped where it stands: nothing of it on the screen, every click through it, its page
  // drawing on, so the next show puts its current frame up at once. A window not shown yet is mapped so,
  // as its full-screen and on-top requests place it, without the keyboard focus.
  virtual Status veil() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_focus() = 0;
  // Brings the window to the front without taking the keyboard focus from the window that has it.
  virtual Status raise() = 0;
  virtual void destroy() = 0;  // posted to the event loop, not awaited

  // Used by start-up; fakes may leave them as they are.
  virtual Status unminimize() { return ok_status(); }
  virtual Status set_size(double width, double height) { return ok_status(); }  // logical pixels
  virtual Status center() { return ok_status(); }
  // The frame of a shown window, once the window manager has put it on the screen (waits for that).
  virtual Result<FrameExtents> frame_extents() { return FrameExtents{}; }
  // Puts the frame's top-left corner at (x, y), logical pixels.
  virtual Status move_frame(double x, double y) { return ok_status(); }
  // Called (off the event loop) each time the window manager says anew what its frame adds around the window.
  virtual void on_frame_changed(std::function<void()> handler) {}
  virtual Result<bool> is_maximized() { return false; }
  virtual Status unmaximize() { return ok_status(); }
  virtual Status set_icon(const RgbaImage& icon) { return ok_status(); }
  virtual void request_close() {}  // a close request, as the user's; posted, not awaited
  // Called on the event loop when the user (or request_close) asks the window to close.
  virtual void on_close_requested(std::function<void()> handler) {}

  // What the pages' window commands do: on the event loop's thread only, each at once.
  virtual bool is_open() const { return true; }  // false once destroyed
  virtual WindowPosition outer_position() { return {}; }
  virtual WindowSize outer_size() { return {}; }
  virtual int scale_factor() { return 1; }
  virtual std::string title() { return {}; }
  virtual bool visible_now() { return false; }  // mapped and not veiled, asked of the toolkit
  virtual bool is_fullscreen() { return false; }
  virtual void show_from_page() {}  // a veiled window unveiled, any other simply shown
  virtual void close_now() {}
  virtual void destroy_now() {}
  virtual void minimize() {}
  virtual void maximize() {}
  virtual void set_title(const std::string& title) {}
};

using Listener = std::function<void(const Json& payload)>;

class App {
 public:
  virtual ~App() = default;
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;  // null when there is none
  // Reaches every native listener and every page.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Native listener for events from the pages (or emitted natively); answers an id.
  virtual uint64_t listen(const std::string& event, Listener listener) = 0;
  virtual std::vector<Monitor> available_monitors() = 0;  // in the system's order
  virtual std::optional<Monitor> primary_monitor() = 0;
  // Called (off the event loop) each time a monitor is plugged in or removed, changes its size or place, or
  // what panels and docks leave of it changes.
  virtual void on_monitors_changed(std::function<void()> handler) {}

  // The built-in default window icon, when the configuration has one.
  virtual bool has_default_window_icon() { return false; }
  // Start-up cannot go on: tells the user why in a native dialog (the page may never load) and returns once
  // it is closed. Any thread.
  virtual void show_fatal_startup_error(const std::string& message, const std::string& database_file) {}

  // For the pages' plugin commands; on the event loop's thread unless said otherwise.
  virtual AppIdentity identity() { return {}; }
  virtual std::vector<std::string> window_labels() { return {}; }  // sorted
  // Error: "a window with label `{}` already exists".
  virtual Status create_window(const WindowOptions& options) { return err("sem janelas"); }
  // The events a window's page listens to: only those reach it.
  virtual void page_listen(const std::string& label, const std::string& event) {}
  virtual void page_unlisten(const std::string& label, const std::string& event) {}
  // Like emit, `source` naming the window that sent it.
  virtual void emit_from(const std::string& event, const Json& payload, const std::string& source) {
    emit(event, payload);
  }
  // Only the named window's page hears it, if it listens.
  virtual void emit_to(const std::string& target, const std::string& event, const Json& payload,
                       const std::string& source) {}
  // Blocks until the user answers; never on the event loop's thread. None when cancelled.
  virtual std::optional<std::vector<std::string>> choose_files(const FileDialogRequest& request) {
    return std::nullopt;
  }
  // Hands an address already checked to the system's default handler.
  virtual Status open_url(const std::string& url) { return err("não foi possível abrir"); }
  // Ends the event loop, so the process, with this code.
  virtual void exit(int code) {}
  // Starts `exe` as the next instance (it may take the single-instance lock), then exits with 0.
  virtual Status restart(const std::string& exe) { return err("não suportado"); }
};

}  // namespace tessivo::shell
