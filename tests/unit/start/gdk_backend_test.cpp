/*
 * Checks the choice of GDK backend twice: as a plain function of three environment values, then
 * through choose_gdk_backend, which reads and writes the real process environment. The second test
 * therefore saves the variables it touches and puts them back at the end.
 */
#include "start/gdk_backend.h"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

TEST(GdkBackend, X11OnlyWhenTheSessionOffersXWaylandAndTheUserChoseNothing) {
  struct Case {
    const char* wayland;
    const char* display;
    const char* backend;
    std::optional<std::string> choice;
  };
  // An empty choice means the environment is left alone. An empty display value counts as unset,
  // whereas an empty backend still counts as the user's choice.
  const Case cases[] = {
      {"wayland-0", ":0", nullptr, "x11"},       // Wayland session with XWayland
      {"wayland-0", nullptr, nullptr, {}},        // no XWayland: Wayland is all there is
      {"wayland-0", "", nullptr, {}},
      {nullptr, ":0", nullptr, {}},               // plain X11 session
      {"", ":0", nullptr, {}},
      {"wayland-0", ":0", "wayland", {}},         // the user's choice stands
      {"wayland-0", ":0", "", {}},
      {nullptr, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gdk_backend_choice(c.wayland, c.display, c.backend), c.choice)
        << (c.wayland ? c.wayland : "(unset)") << " / " << (c.display ? c.display : "(unset)") << " / "
        << (c.backend ? c.backend : "(unset)");
  }
}

TEST(GdkBackend, ChoiceIsWrittenToTheEnvironmentWithoutReplacingTheUsers) {
  // Copies the value, because the pointer from getenv may not survive a later setenv.
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto wayland = keep("WAYLAND_DISPLAY"), display = keep("DISPLAY"), backend = keep("GDK_BACKEND");
  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    // A variable that was unset is removed again, not set to "", which would read as a choice for
    // GDK_BACKEND.
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  };

  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  setenv("DISPLAY", ":0", 1);
  unsetenv("GDK_BACKEND");
  choose_gdk_backend();
  ASSERT_NE(std::getenv("GDK_BACKEND"), nullptr);
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");

  setenv("GDK_BACKEND", "wayland", 1);
  choose_gdk_backend();
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "wayland");

  restore("WAYLAND_DISPLAY", wayland);
  restore("DISPLAY", display);
  restore("GDK_BACKEND", backend);
}

}  // namespace
}  // namespace tessivo
