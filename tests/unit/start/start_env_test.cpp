#include <gtest/gtest.h>

#include "start/start_env.h"

using namespace tessivo;

namespace {
std::string settings_text(const StartEnvironment& found) {
  std::string out;
  for (const auto& s : start_environment_settings(found)) out += s.name + "=" + s.value + ";";
  return out;
}
}  // namespace

TEST(StartEnvironment, RendererAndSessionBusDecisions) {
  struct Case {
    StartEnvironment found;
    const char* expected;
  } cases[] = {
      // A GPU and a session bus: the engine's and GLib's own defaults.
      {{true, true, ""}, ""},
      // No render node: no DMA-BUF renderer.
      {{false, true, ""}, "WEBKIT_DISABLE_DMABUF_RENDERER=1;"},
      // No address but a bus in the runtime folder: that bus, named.
      {{true, false, "/run/user/1000/bus"}, "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus;"},
      // No bus at all: an address that fails at once instead of launching one.
      {{false, false, ""}, "WEBKIT_DISABLE_DMABUF_RENDERER=1;DBUS_SESSION_BUS_ADDRESS=disabled:;"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_text(c.found), c.expected);
}

TEST(StartEnvironment, NeverOverridesWhatTheUserSet) {
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/own-bus", 1);
  prepare_start_environment();
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  EXPECT_STREQ(getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/tmp/own-bus");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
