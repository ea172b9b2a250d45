#include <gtest/gtest.h>

#include "unit/lib/windowless_app.h"
#include "start/console_fit.h"
#include "start/setup_app.h"

using namespace tessivo;

// The window with its frame fits what panels and docks leave of the monitor, centred there.
TEST(SetupApp, MainWindowFitsThePrimaryMonitorWithItsFrame) {
  const shell::FrameExtents none{}, openbox{1, 23, 1, 5};
  struct Case {
    int32_t left;
    uint32_t width, height;
    double scale;
    int32_t work_x, work_y;
    uint32_t work_w, work_h;  // 0: unknown
    shell::FrameExtents frame;
    double w, h, x, y;
    const char* line;
  } cases[] = {
      {0, 1920, 1080, 1.25, 0, 0, 0, 0, none, 1200, 800, 168, 32, "[setup] Tela: 1536x864 (scale 1.25) → Janela: 1200x800"},
      {0, 1366, 768, 1.0, 0, 0, 0, 0, none, 1200, 768, 83, 0, "[setup] Tela: 1366x768 (scale 1.00) → Janela: 1200x768"},
      {0, 1280, 720, 1.5, 0, 0, 0, 0, none, 1280 / 1.5, 480, 0, 0, "[setup] Tela: 853x480 (scale 1.50) → Janela: 853x480"},
      {0, 2560, 1440, 2.0, 0, 0, 0, 0, none, 1200, 720, 40, 0, "[setup] Tela: 1280x720 (scale 2.00) → Janela: 1200x720"},
      // The title bar and borders come off the size; the frame's corner goes where the whole is centred.
      {0, 1024, 700, 1.0, 0, 0, 1024, 700, openbox, 1022, 672, 0, 0, "[setup] Tela: 1024x700 (scale 1.00) → Janela: 1022x672"},
      {0, 1920, 1080, 1.0, 0, 0, 1920, 1080, openbox, 1200, 800, 359, 126, "[setup] Tela: 1920x1080 (scale 1.00) → Janela: 1200x800"},
      // A 40 px panel at the bottom of a laptop's screen.
      {0, 1366, 768, 1.0, 0, 0, 1366, 728, openbox, 1200, 700, 82, 0, "[setup] Tela: 1366x768 (scale 1.00) → Janela: 1200x700"},
      // A 30 px dock on the left of the second monitor, at scale 2 (physical pixels in, logical out).
      {2560, 2560, 1440, 2.0, 2620, 0, 2500, 1440, {0, 30, 0, 0}, 1200, 690, 1335, 0, "[setup] Tela: 1280x720 (scale 2.00) → Janela: 1200x690"},
  };
  for (const auto& c : cases) {
    shell::Monitor m;
    m.width = c.width;
    m.height = c.height;
    m.scale_factor = c.scale;
    m.x = c.left;
    m.work_x = c.work_x;
    m.work_y = c.work_y;
    m.work_width = c.work_w;
    m.work_height = c.work_h;
    const auto fit = fit_main_window(m, c.frame);
    EXPECT_DOUBLE_EQ(fit.width, c.w) << c.line;
    EXPECT_DOUBLE_EQ(fit.height, c.h) << c.line;
    EXPECT_DOUBLE_EQ(fit.x, c.x) << c.line;
    EXPECT_DOUBLE_EQ(fit.y, c.y) << c.line;
    EXPECT_EQ(fit.line, c.line);
  }
}

namespace {
struct IconWindow : tessivo::testing::ShownWindow {
  IconWindow() : ShownWindow("main") {}
  std::optional<shell::RgbaImage> icon;
  Status set_icon(const shell::RgbaImage& image) override {
    icon = image;
    return ok_status();
  }
};
struct IconApp : tessivo::testing::WindowlessApp {
  std::shared_ptr<IconWindow> main = std::make_shared<IconWindow>();
  std::shared_ptr<shell::Window> get_window(const std::string& label) override {
    return label == "main" ? main : nullptr;
  }
};
}  // namespace

TEST(SetupApp, TaskbarIconIsTheBuildsResizedCopy) {
  IconApp app;
  ::testing::internal::CaptureStdout();
  set_taskbar_icon(app);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Icon bytes length: 6053\nIcon resized for taskbar: 128x128\nDefault icon info: no default icon\n"
                     "Icon set successfully on main window\n"),
            std::string::npos)
      << out;
  ASSERT_TRUE(app.main->icon);
  ASSERT_EQ(app.main->icon->pixels.size(), 128u * 128 * 4);
  // The artwork: transparent corners, an opaque middle.
  const auto alpha = [&](uint32_t x, uint32_t y) { return app.main->icon->pixels[(y * 128 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(64, 64), 255);

  // Without a main window the icon stops at its line.
  tessivo::testing::WindowlessApp none;
  ::testing::internal::CaptureStdout();
  set_taskbar_icon(none);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Main window not found!"), std::string::npos);
}
