/*
 * Runs keep_console_fitted against a fake app and window and checks which sizes and positions it
 * asks for as monitors and frames change. ConsoleApp supplies the monitor list and ConsoleWindow
 * the frame extents. Both store the handlers they are given, so a test edits the fake's state
 * first and then calls the handler, as the desktop would. What the window is asked lands in fits
 * as text, in order, and the tests compare the whole list, so a surplus fit fails just as a
 * missing one does.
 */
#include "start/console_fit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "unit/lib/windowless_app.h"

using namespace tessivo;

namespace {

// The first and third values come off the width (2 in all), the second and fourth off the height
// (28 in all): a 1024x700 screen leaves 1022x672.
const shell::FrameExtents kOpenbox{1, 23, 1, 5};

shell::Monitor monitor(const std::string& name, int32_t x, uint32_t width, uint32_t height, uint32_t work_height = 0) {
  shell::Monitor m;
  m.name = name;
  m.x = x;
  m.width = width;
  m.height = height;
  m.work_x = x;
  m.work_width = width;
  // A work_height of 0 stands for no panel: the work area then takes the monitor's full height.
  m.work_height = work_height ? work_height : height;
  return m;
}

// The console's window: what it was asked (its fits), the frame the window manager reports, maximised or not.
struct ConsoleWindow : tessivo::testing::ShownWindow {
  ConsoleWindow() : ShownWindow("main") {}
  std::vector<std::string> fits;  // "WxH+X+Y" for each set_size and move_frame pair
  std::optional<double> width, height;
  shell::FrameExtents frame = kOpenbox;
  bool maximized = false;
  std::function<void()> frame_changed;

  Status set_size(double w, double h) override {
    width = w;
    height = h;
    return ok_status();
  }
  // Needs an earlier set_size, since width and height are read here without a check. The position
  // is that of the frame's corner, not of the content inside it.
  Status move_frame(double x, double y) override {
    fits.push_back(fmt::format("{}x{}+{}+{}", *width, *height, x, y));
    return ok_status();
  }
  std::function<void()> while_reading_frame;  // once, as the window manager might act meanwhile
  Result<shell::FrameExtents> frame_extents() override {
    // The extents are copied before the hook runs, so the caller gets the old frame even when the
    // hook installs a new one. The exchange empties the hook first, which keeps a nested read from
    // running it again.
    const shell::FrameExtents read = frame;
    if (auto act = std::exchange(while_reading_frame, nullptr)) act();
    return read;
  }
  void on_frame_changed(std::function<void()> handler) override { frame_changed = std::move(handler); }
  Result<bool> is_maximized() override { return maximized; }
  Status unmaximize() override {
    maximized = false;
    // Goes into the same list as the fits, so a test can tell that it came before the new
    // placement. The frame stays as the test last set it.
    fits.push_back("unmaximize");
    return ok_status();
  }
};

struct ConsoleApp : tessivo::testing::WindowlessApp {
  std::shared_ptr<ConsoleWindow> main = std::make_shared<ConsoleWindow>();
  std::vector<shell::Monitor> monitors;
  std::function<void()> monitors_changed;

  std::shared_ptr<shell::Window> get_window(const std::string& label) override {
    return label == "main" ? main : nullptr;
  }
  std::vector<shell::Monitor> available_monitors() override { return monitors; }
  // The order of the list decides: whichever monitor a test puts first is the primary.
  std::optional<shell::Monitor> primary_monitor() override {
    if (monitors.empty()) return std::nullopt;
    return monitors.front();
  }
  void on_monitors_changed(std::function<void()> handler) override { monitors_changed = std::move(handler); }
};

}  // namespace

// The console starts on its monitor (the primary, A) beside the projection's (B); then the monitors change.
TEST(ConsoleFit, FitsAgainWhenItsOwnMonitorChangesOrGoesAndNeverOntoTheProjection) {
  const auto start = std::vector{monitor("A", 0, 1920, 1080), monitor("B", 1920, 1920, 1080)};
  struct Case {
    const char* what;
    std::vector<shell::Monitor> after;
    std::string projection;
    const char* fit;  // the new fit, "" for none
  } cases[] = {
      {"its monitor drops to 1024 x 700, the projection's moves beside it",
       {monitor("A", 0, 1024, 700), monitor("B", 1024, 1920, 1080)}, "B", "1022x672+0+0"},
      {"a panel takes 60 px of its monitor", {monitor("A", 0, 1920, 1080, 1020), monitor("B", 1920, 1920, 1080)}, "B",
       "1200x800+359+96"},
      {"only the projection's monitor changes", {monitor("A", 0, 1920, 1080), monitor("B", 1920, 1280, 720)}, "B", ""},
      {"a third monitor is plugged in", {start[0], start[1], monitor("C", 3840, 1280, 720)}, "B", ""},
      {"its monitor goes: onto one the projection is not on, however listed",
       {monitor("B", 0, 1920, 1080), monitor("C", 1920, 1280, 720)}, "B", "1200x692+1959+0"},
      {"its monitor goes, nothing projected: onto the first", {monitor("B", 0, 1920, 1080), monitor("C", 1920, 1280, 720)}, "",
       "1200x800+359+126"},
      {"its monitor goes and only the projection's is left: onto that one, the only screen there is",
       {monitor("B", 0, 1366, 768)}, "B", "1200x740+82+0"},
      {"every monitor gone", {}, "B", ""},
  };
  for (const Case& c : cases) {
    ConsoleApp app;
    app.monitors = start;
    keep_console_fitted(app, [&] { return c.projection; });
    // With its frame the window measures 1202x828, so on A it is centred at (1920 - 1202) / 2 =
    // 359 and (1080 - 828) / 2 = 126.
    ASSERT_EQ(app.main->fits, std::vector<std::string>{"1200x800+359+126"}) << c.what;
    app.monitors = c.after;
    app.monitors_changed();
    std::vector<std::string> expected{"1200x800+359+126"};
    if (*c.fit) expected.push_back(c.fit);
    EXPECT_EQ(app.main->fits, expected) << c.what;
    // Told again with nothing new, it leaves the window alone.
    app.monitors_changed();
    EXPECT_EQ(app.main->fits, expected) << c.what;
  }
}

// The window manager may announce the frame only after the window is on the screen: the first fit then
// counted none, and the window with its title bar stood taller than the screen.
TEST(ConsoleFit, FitsAgainWhenTheFrameBecomesKnownOrChanges) {
  ConsoleApp app;
  app.monitors = {monitor("A", 0, 1024, 700)};
  app.main->frame = {};
  keep_console_fitted(app, [] { return std::string(); });
  app.main->frame = kOpenbox;
  app.main->frame_changed();
  app.main->frame_changed();  // written again, the same
  EXPECT_EQ(app.main->fits, (std::vector<std::string>{"1024x700+0+0", "1022x672+0+0"}));
}

TEST(ConsoleFit, AFrameAnnouncedWhileTheFirstFitWaitsIsFittedToAfterIt) {
  ConsoleApp app;
  app.monitors = {monitor("A", 0, 1024, 700)};
  app.main->frame = {};
  // Runs inside keep_console_fitted, at its first read of the frame, so the handler must already
  // be registered by then: calling an empty std::function throws. That read still returns the zero
  // frame, which gives 1024x700. The new frame's fit must come second, or the window would end up
  // at the outdated size.
  app.main->while_reading_frame = [&] {
    app.main->frame = kOpenbox;
    app.main->frame_changed();
  };
  keep_console_fitted(app, [] { return std::string(); });
  EXPECT_EQ(app.main->fits, (std::vector<std::string>{"1024x700+0+0", "1022x672+0+0"}));
}

TEST(ConsoleFit, AMaximisedConsoleStaysSoOnItsMonitorAndComesBackWholeFromOneThatWent) {
  ConsoleApp app;
  app.monitors = {monitor("A", 0, 1920, 1080), monitor("B", 1920, 1920, 1080)};
  keep_console_fitted(app, [] { return std::string("B"); });
  app.main->maximized = true;
  app.main->frame = {0, 23, 0, 0};  // maximised: no borders
  app.main->frame_changed();
  app.monitors = {monitor("A", 0, 1024, 700), monitor("B", 1024, 1920, 1080)};
  app.monitors_changed();
  EXPECT_EQ(app.main->fits, std::vector<std::string>{"1200x800+359+126"});
  // A is gone and B carries the projection, which leaves C. The fake still reports the maximised
  // frame, 23 high and without sides, hence 720 - 23 = 697 for the height and 1920 + (1280 - 1200)
  // / 2 = 1960 for x.
  app.monitors = {monitor("B", 0, 1920, 1080), monitor("C", 1920, 1280, 720)};
  app.monitors_changed();
  EXPECT_EQ(app.main->fits, (std::vector<std::string>{"1200x800+359+126", "unmaximize", "1200x697+1960+0"}));
}
