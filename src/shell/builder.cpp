// Building and running the application: single instance, the web context with its schemes, the configured
// window, the setup step and the event loop.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/exceptions.h"
#include "support/thread_start.h"
#include "support/data_dir.h"
#include "lib/assets.h"
#include "shell/shell_internal.h"
#include "support/build_settings.h"
#include "support/log.h"
#include "support/trace.h"

namespace tessivo::shell {

Builder& Builder::single_instance(SecondStartCallback callback) {
  single_instance_ = true;
  second_start_ = std::move(callback);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::before_exit(std::function<void()> last) {
  before_exit_ = std::move(last);
  return *this;
}
Builder& Builder::on_fatal(std::function<void(const std::string&)> fatal) {
  fatal_ = std::move(fatal);
  return *this;
}

namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be waiting on the loop that just ended: leave without running destructors.
  _exit(code);
}

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

GdkPixbuf* default_window_icon() {
  const PackedAsset* a = find_asset(icon_assets(), "/icon-48.rgba");
  if (!a) return nullptr;
  auto raw = unpack_asset(*a);
  if (!raw || raw->size() != 48 * 48 * 4) return nullptr;
  GBytes* bytes = g_bytes_new(raw->data(), raw->size());
  GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 48, 48, 48 * 4);
  g_bytes_unref(bytes);
  return pix;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // The test driver works on the main window's own view.
  auto w = static_cast<ShellApp*>(data)->find_window("main");
  return w && w->alive ? w->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tessivo-e2e");
  webkit_application_info_set_version(info, 0, 3, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

void ShellApp::init_web_context() {
  auto data_dir = app_data_dir();
  const std::string webkit_dir = (data_dir ? data_dir->string() : std::string(".")) + "/" + config_.webkit_data_folder;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (webkit_dir + "/data").c_str(), "base-cache-directory", (webkit_dir + "/cache").c_str(),
      nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_schemes(*this, context_);
  if (automation()) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void Builder::run(AppConfig config) {
  auto fatal = fatal_ ? fatal_ : [](const std::string& message) {
    log_err(message);
    end_process(101);
  };
  if (trace_on()) trace_line("gtk-init");
  gtk_init(nullptr, nullptr);
  if (trace_on()) trace_line("gtk-ready");
  const std::string identifier = config.identifier;
  auto* app = new ShellApp(std::move(config), states_, invoke_);  // lives until the process ends

  // The single instance ends a second start here, before any window.
  if (single_instance_ && !build_settings().e2e) {
    auto callback = second_start_;
    auto argv_strings = own_command_line();
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    const bool first = claim_single_instance(
        identifier,
        [app, callback](std::vector<std::string> args, std::string cwd) {
          if (callback) callback(*app, args, cwd);
        },
        static_cast<int>(argv.size()), argv.data());
    if (!first) end_process(0);
  }

  app->init_web_context();
  if (trace_on()) trace_line("web-context");
  app->watch_monitors();
  app->default_icon_ = default_window_icon();
  if (app->default_icon_) gtk_window_set_default_icon(app->default_icon_);

  for (const WindowOptions& o : app->config().windows) {
    auto w = app->make_window(o);
    if (!w) fatal(fmt::format("error while running tessivo application: {}", w.error()));
  }
  if (setup_) {
    // The setup step runs beside the event loop, so the first paint never waits for the database; its
    // window requests are carried out on the loop, and a command asking for a state the step registers
    // waits for it.
    states_->setup_started();
    start_thread("setup", [app, states = states_, step = setup_, fatal] {
      Status s = err("");
      try {
        if (trace_on()) trace_line("setup-start");
        s = step(*app, *states);
        if (trace_on()) trace_line("setup-end");
      } catch (...) {
        s = err(exception_message(std::current_exception()));  // a step that throws has failed like any other
      }
      if (!s) fatal(fmt::format("Failed to setup app: error encountered during setup hook: {}", s.error()));
      states->setup_ended();
    }).detach();
  }
  if (trace_on()) trace_line("main-loop");
  gtk_main();
  if (before_exit_) before_exit_();
  end_process(app->exit_code);
}

}  // namespace tessivo::shell
