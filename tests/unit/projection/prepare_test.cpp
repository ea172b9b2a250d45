#include "lib/projection/prepare.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/command_rows.h"
#include "lib/dispatcher.h"
#include "lib/projection/control.h"
#include "lib/projection/handshake.h"
#include "unit/projection/projection_fixture.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;

namespace {

Json entry(const std::string& content) {
  return {{"monitor", "HDMI-1"}, {"title", "Hino"}, {"content", content}, {"itemType", "song"}, {"titleSize", 48}};
}

// Through the command's row, on the caller's thread, with this test's shell and states.
class PrepareSlides : public ProjectionTest {
 protected:
  void SetUp() override { states_.manage(p.states); }

  Result<Json> run(const std::string& command, Json args) {
    CommandRequest request;
    request.command = command;
    request.args = std::move(args);
    request.window_label = "main";
    for (const CommandEntry& e : command_table())
      if (e.name == command) return e.run(CommandArgs(request, *app, states_));
    return err("not found");
  }

  // A window shown on HDMI-1, its view listening, "Letra" on the wall.
  void project_live() {
    window = app->add_window();
    window->visible = true;
    set_current_monitor("HDMI-1");
    set_ready(true);
    project_slide_with(p, "HDMI-1", slide(), persist());
    app->clear_log();
  }

  ManagedStates states_;
  std::shared_ptr<FakeShellWindow> window;
};

TEST_F(PrepareSlides, ReachesAListeningViewInOrderAndChangesNothingElse) {
  project_live();
  ASSERT_TRUE(run("prepare_slides", {{"slides", {entry("seguinte"), entry("anterior")}}}));

  const auto prepared = app->events_named("prepare_slides");
  ASSERT_EQ(app->events().size(), 1u);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(app->targets_of("prepare_slides"), std::vector<std::string>{"projection"});
  // The payloads the view gets for those slides from `update_projection`, without a token.
  Json expected = Json::array();
  for (const char* content : {"seguinte", "anterior"}) {
    expected.push_back(Json(read_project_slide_args(entry(content))->slide));
  }
  EXPECT_EQ(prepared[0], Json({{"slides", expected}}));
  EXPECT_FALSE(prepared[0]["slides"][0].contains("token"));

  EXPECT_EQ(*get_current_slide(p.states->current_slide), Json(slide()));
  EXPECT_EQ(current_monitor(), "HDMI-1");
  EXPECT_TRUE(app->window_ops().empty());
  EXPECT_EQ(persisted, std::vector<std::string>{});
  EXPECT_EQ(last_token(), 0u);
}

// Nothing waits for a view that does not listen, and nothing makes or shows a window for a hint.
TEST_F(PrepareSlides, DroppedWithoutAListeningView) {
  struct Case {
    const char* name;
    bool window;
    bool ready;
  };
  for (const Case& c : {Case{"no window", false, true}, Case{"view not ready", true, false},
                        Case{"neither", false, false}}) {
    SCOPED_TRACE(c.name);
    app->remove_window();
    set_current_monitor("");
    if (c.window) app->add_window();
    set_ready(c.ready);
    project_slide_with(p, "HDMI-1", slide(), persist());  // held, or waiting for the console's new window
    const auto held = pending_payload();
    app->clear_log();

    ASSERT_TRUE(run("prepare_slides", {{"slides", {entry("seguinte")}}}));
    EXPECT_TRUE(app->events().empty());
    EXPECT_TRUE(app->window_ops().empty());
    EXPECT_EQ(pending_payload(), held);
    EXPECT_EQ(current_slide(), slide());
    TearDown();  // this round's waits end with it
  }
}

TEST_F(PrepareSlides, RefusedArgumentsAnswerTheReadersTextAndEmitNothing) {
  project_live();
  // A live song's slides and the first of each song in view: 32 entries taken, 33 refused.
  Json over = Json::array();
  for (int i = 0; i < 33; ++i) over.push_back(entry("estrofe"));
  Json full = over;
  full.erase(full.size() - 1);
  Json bad_size = entry("seguinte");
  bad_size["titleSize"] = "48";
  Json too_long = entry(std::string(max_slide_text_bytes(), 'x'));
  const std::string frame = "invalid args `slides` for command `prepare_slides`: ";
  struct Case {
    Json args;
    std::string error;  // empty: taken
  };
  const std::vector<Case> cases = {
      {Json::object(), frame + "command prepare_slides missing required key slides"},
      {{{"slides", nullptr}}, frame + "invalid type: null, expected a sequence"},
      {{{"slides", entry("seguinte")}}, frame + "invalid type: map, expected a sequence"},
      {{{"slides", over}}, frame + "invalid length 33, expected at most 32 slides"},
      {{{"slides", {entry("seguinte"), bad_size}}},
       frame + "slides[1]: invalid args `titleSize` for command `project_slide`: invalid type: string \"48\", "
               "expected f64"},
      {{{"slides", {entry("seguinte"), too_long}}},
       frame + fmt::format("slides[1]: Slide grande demais: {} KB de texto; o máximo é {} KB",
                           max_slide_text_bytes() / 1024 + 1, max_slide_text_bytes() / 1024)},
      {{{"slides", {""}}},
       frame + "slides[0]: invalid args `monitor` for command `project_slide`: command project_slide missing "
               "required key monitor"},
      {{{"slides", full}}, ""},
      {{{"slides", Json::array()}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    app->clear_log();
    Result<Json> r = run("prepare_slides", c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(app->events_named("prepare_slides").size(), 1u);
      EXPECT_EQ(app->events_named("prepare_slides")[0]["slides"].size(), c.args["slides"].size());
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(app->events().empty());
  }
}

}  // namespace

// A slide past the text bound is refused before anything changes: the wall, the current slide and the
// recorded monitor stay as they were.
TEST_F(PrepareSlides, AnOversizedSlideIsRefusedAndChangesNothing) {
  project_live();
  states_.manage(std::make_shared<DbState>());  // never reached: the slide is refused first
  Json args = entry(std::string(max_slide_text_bytes(), 'x'));
  args["monitor"] = "HDMI-2";
  Result<Json> r = run("project_slide", args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Slide grande demais: ", 0), 0u) << r.error();
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(app->window_ops().empty());
  EXPECT_EQ(*get_current_slide(p.states->current_slide), Json(slide()));
  EXPECT_EQ(current_monitor(), "HDMI-1");
}
