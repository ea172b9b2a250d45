// The plugin commands as the dispatcher runs them: which windows may call them, how their arguments reach the
// shell's App, and their answers and errors.
#include <future>

#include <gtest/gtest.h>

#include "../db/db_test_support.h"
#include "../images/picture_bytes.h"
#include "lib/dispatcher.h"
#include "windowless_app.h"

using namespace tessivo;
namespace fs = std::filesystem;

namespace {

// Records what a command did to it in two flags instead of acting on a screen, so a test can tell
// which of several windows was reached. The inherited destroy() does nothing, so `destroyed` turns
// true only through destroy_now().
class PageWindow : public tessivo::testing::ShownWindow {
 public:
  using ShownWindow::ShownWindow;
  shell::WindowPosition outer_position() override { return {10, 20}; }
  Status set_fullscreen(bool on) override {
    fullscreen = on;
    return ok_status();
  }
  void destroy_now() override { destroyed = true; }
  bool fullscreen = false;
  bool destroyed = false;
};

// Stands in for the shell: each override notes its arguments in a public member, and the tests
// compare those with what the page sent. Nothing is cleared between calls, so the lists grow
// through a test while `dialog` holds just the latest request.
class PageApp : public tessivo::testing::WindowlessApp {
 public:
  // Answers null for a label that is not in `windows`; the "nowhere" case relies on this to get
  // the "window not found" error.
  std::shared_ptr<shell::Window> get_window(const std::string& label) override {
    for (auto& w : windows)
      if (w->label() == label) return w;
    return nullptr;
  }
  void page_listen(const std::string& label, const std::string& event) override { listened.push_back(label + ":" + event); }
  // Packs one event in a line as target<source:event=payload, for example
  // projection<main:e={"a":1}, so that one comparison checks the order and every field.
  void emit_to(const std::string& target, const std::string& event, const Json& payload, const std::string& source) override {
    sent.push_back(target + "<" + source + ":" + event + "=" + payload.dump());
  }
  // Hands back whatever the test put in `chosen`, whatever the request asks for; narrowing the
  // paths to one is therefore the command's work.
  std::optional<std::vector<std::string>> choose_files(const shell::FileDialogRequest& r) override {
    dialog = r;
    return chosen;
  }
  Status open_url(const std::string& url) override {
    opened.push_back(url);
    return ok_status();
  }
  // The tests reach these by position: index 0 is "main" and index 1 is "projection", so the order
  // must stay.
  std::vector<std::shared_ptr<PageWindow>> windows = {std::make_shared<PageWindow>("main"),
                                                      std::make_shared<PageWindow>("projection")};
  std::vector<std::string> listened, sent, opened;
  std::optional<shell::FileDialogRequest> dialog;
  // Unset means the user cancelled; a list that is set but empty is a separate case, and
  // TheDialogAnswersOnePathManyOrNull checks that both answer null.
  std::optional<std::vector<std::string>> chosen;
};

// Sends each command through the real dispatcher and command table, with only the shell replaced.
// GoogleTest builds a new fixture for each test, so recorded calls and window flags do not carry
// over.
class PluginCommands : public ::testing::Test {
 protected:
  // Dispatched from `window`; the answer, or "not handled".
  Result<Json> call(const std::string& command, const std::string& args, const std::string& window = "main") {
    CommandRequest request;
    request.command = command;
    request.args = Json::parse(args);
    request.window_label = window;
    // The answer comes through a callback that may run on another thread, so call() blocks on the
    // future until it arrives. The callback holds a reference to this local promise and must run
    // once only: a second set_value would throw.
    std::promise<Result<Json>> answered;
    const DispatchContext ctx{app_, states_, lanes_};
    // A false return means that no answer will come, so the future must not be waited on; the
    // is_maximized case takes this way out.
    if (!dispatch_command(ctx, command_table(), request, [&](Result<Json> r) { answered.set_value(std::move(r)); }))
      return err("not handled");
    return answered.get_future().get();
  }
  // Puts answers and errors in one string form for the tables. Answers stay JSON, so a string
  // keeps its quotes ("/a.png" with them) and an empty answer reads null, while a failure begins
  // with "error: ".
  std::string text_of(const Result<Json>& r) { return r ? r->dump() : "error: " + r.error(); }

  PageApp app_;
  ManagedStates states_;
  ThreadsOnDemand tasks_;
  // Built from tasks_, so it has to be declared after it; members are destroyed in reverse order,
  // which also ends the lanes before the tasks they use.
  CommandLanes lanes_{tasks_};
};

TEST_F(PluginCommands, OnlyGrantedWindowsReachThem) {
  struct Case {
    const char* command;
    const char* window;
    const char* answer;
  } cases[] = {
      {"plugin:window|outer_position", "main", R"({"x":10,"y":20})"},
      {"plugin:window|outer_position", "other", "error: Command plugin:window|outer_position not allowed by ACL"},
      {"plugin:window|set_decorations", "main", "error: Command plugin:window|set_decorations not allowed by ACL"},
      {"plugin:nothing|here", "main", "error: Command plugin:nothing|here not allowed by ACL"},
      {"plugin:fs|write_text_file", "main", "error: Command plugin:fs|write_text_file not allowed by ACL"},
      // granted, but no page needs it: the shell answers it is not found
      {"plugin:window|is_maximized", "main", "error: not handled"},
  };
  // PageApp has no window called "other", yet that case expects the ACL error and not "window not
  // found": the grant is decided before the window is looked up.
  for (const auto& c : cases) EXPECT_EQ(text_of(call(c.command, "{}", c.window)), c.answer) << c.command;
}

TEST_F(PluginCommands, WindowCommandsActOnTheNamedWindowOrTheCallers) {
  // Called from "main" but naming "projection": the label in the arguments wins over the calling
  // window.
  EXPECT_EQ(text_of(call("plugin:window|set_fullscreen", R"({"label":"projection","value":true})")), "null");
  EXPECT_TRUE(app_.windows[1]->fullscreen);
  // No label here, so the command falls on its caller, "projection"; the check on windows[0] below
  // shows that "main" was left alone.
  EXPECT_EQ(text_of(call("plugin:window|destroy", "{}", "projection")), "null");
  EXPECT_TRUE(app_.windows[1]->destroyed);
  EXPECT_FALSE(app_.windows[0]->destroyed);
  EXPECT_EQ(text_of(call("plugin:window|is_visible", R"({"label":"nowhere"})")), "error: window not found: nowhere");
  // A value of the wrong type is refused, not converted, and the message names both the argument
  // and the command.
  EXPECT_EQ(text_of(call("plugin:window|set_fullscreen", R"({"label":"projection","value":"yes"})")),
            "error: invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(text_of(call("plugin:webview|create_webview_window", R"({"options":{"label":"x","url":"https://a.b/"}})")),
            "error: só páginas do próprio programa podem ser abertas numa janela");
  // For a nested option the message names the argument, `options`, and then the field inside it;
  // the integer 1 does not pass for true.
  EXPECT_EQ(text_of(call("plugin:webview|create_webview_window", R"({"options":{"label":"x","visible":1}})")),
            "error: invalid args `options` for command `plugin:webview|create_webview_window`: `visible`: invalid "
            "type: integer `1`, expected a boolean");
}

TEST_F(PluginCommands, EventsNameTheirSenderAndTarget) {
  const auto first = call("plugin:event|listen", R"({"event":"slide"})", "projection");
  const auto second = call("plugin:event|listen", R"({"event":"slide"})");
  ASSERT_TRUE(first && second);
  // Two windows listen to the same event and the later id is still greater, so ids are not counted
  // anew for each window.
  EXPECT_LT(first->get<uint64_t>(), second->get<uint64_t>());
  EXPECT_EQ(app_.listened, (std::vector<std::string>{"projection:slide", "main:slide"}));
  EXPECT_EQ(text_of(call("plugin:event|emit_to", R"({"target":"projection","event":"e","payload":{"a":1}})")), "null");
  // The target may be a plain label or an object holding one. Without a payload the event goes out
  // with null, and the source is the calling window in both forms.
  EXPECT_EQ(text_of(call("plugin:event|emit_to", R"({"target":{"label":"projection"},"event":"e"})")), "null");
  EXPECT_EQ(app_.sent, (std::vector<std::string>{R"(projection<main:e={"a":1})", "projection<main:e=null"}));
}

TEST_F(PluginCommands, TheDialogAnswersOnePathManyOrNull) {
  EXPECT_EQ(text_of(call("plugin:dialog|open", "{}")), "null");  // cancelled
  // The request carried no options, so this title is the command's default for files; a folder
  // dialog gets another one, checked at the end.
  EXPECT_EQ(app_.dialog->title, "Abrir arquivo");
  EXPECT_EQ(app_.dialog->parent_label, "main");
  app_.chosen = std::vector<std::string>{"/a.png", "/b.png"};
  // The shell hands back two paths although one was asked for: the answer is the first, as a bare
  // string and not as a list of one.
  EXPECT_EQ(text_of(call("plugin:dialog|open", R"({"options":{"multiple":false}})")), R"("/a.png")");
  // The extension list holds the number 3 on purpose: entries that are not strings are dropped,
  // leaving "png", and the dialog still opens.
  EXPECT_EQ(text_of(call("plugin:dialog|open",
                         R"({"options":{"multiple":true,"filters":[{"name":"Imagens","extensions":["png",3]}]}})")),
            R"(["/a.png","/b.png"])");
  // An assertion that stops the test, because the next line indexes the first filter.
  ASSERT_EQ(app_.dialog->filters.size(), 1u);
  EXPECT_EQ(app_.dialog->filters[0].extensions, std::vector<std::string>{"png"});
  app_.chosen = std::vector<std::string>{};
  EXPECT_EQ(text_of(call("plugin:dialog|open", R"({"options":{"directory":true}})")), "null");
  EXPECT_EQ(app_.dialog->title, "Escolher pasta");
}

TEST_F(PluginCommands, TheOpenerTakesOnlyWebMailAndPhoneAddresses) {
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "javascript:alert(1)"})
    EXPECT_EQ(text_of(call("plugin:opener|open_url", Json{{"url", url}}.dump())), std::string("error: URL não permitida: ") + url);
  EXPECT_EQ(text_of(call("plugin:opener|open_url", R"({"url":"https://zorvane.example/louvores/12"})")), "null");
  // Comparing the whole list also proves that none of the three refused addresses reached
  // open_url.
  EXPECT_EQ(app_.opened, std::vector<std::string>{"https://zorvane.example/louvores/12"});
}

TEST_F(PluginCommands, ReadFileAnswersTheBytesOfFilesInTheDataFolderOnly) {
  tessivo::testing::TempDataHome home;
  const auto inside = home.data_dir() / "images" / "a.txt";
  // The length is given because a NUL would otherwise end the literal after "a"; the comparison
  // below then shows that all three bytes come through.
  tessivo::testing::write_file(inside, std::string("a\0b", 3));
  tessivo::testing::write_file(home.root() / "outside.txt", "secret");
  // Lies inside the data folder and must still be refused, so being under that folder is not
  // enough for a path to be readable.
  tessivo::testing::write_file(home.data_dir() / "webkit" / "cookies", "secret");
  auto bytes = call("plugin:fs|read_file", Json{{"path", inside.string()}}.dump());
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(bytes->is_binary());
  EXPECT_EQ(std::string(bytes->get_binary().begin(), bytes->get_binary().end()), std::string("a\0b", 3));
  // The missing picture is in an allowed folder, so it gets "not found" and not "out of scope". In
  // the last case the text before the NUL is the readable a.txt, which is all that a C function
  // taking the path would see.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {(home.root() / "outside.txt").string(), "Caminho fora do escopo permitido: "},
      {(home.data_dir() / "webkit" / "cookies").string(), "Caminho fora do escopo permitido: "},
      {(home.data_dir() / "images" / "gone.png").string(), "Arquivo não encontrado: "},
      {inside.string() + std::string(1, '\0') + "x", "Caminho inválido: contém o caractere NUL"},
  };
  for (const auto& c : cases) {
    auto r = call("plugin:fs|read_file", Json{{"path", c.path}}.dump());
    ASSERT_FALSE(r) << c.path;
    // Only the start is compared, since some messages continue with the path.
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
}

// One rule for what a page may name: a path read_file refuses is refused by picture_copy too, which would
// otherwise hand the page a copy (or the original) of what lies there.
TEST_F(PluginCommands, PictureCopyRefusesWhatReadFileRefuses) {
  tessivo::testing::TempDataHome home;
  const std::string picture = tessivo::testing::png_declaring(10, 10);
  const auto ours = home.data_dir() / "images" / "a.png";
  tessivo::testing::write_file(ours, picture);
  tessivo::testing::write_file(home.data_dir() / "webkit" / "icons" / "site.png", picture);
  tessivo::testing::write_file(home.root() / "fora.png", picture);
  // The link has an allowed name but leads to the excluded icon; both commands must judge the
  // place it leads to, not the place it lies in.
  fs::create_symlink(home.data_dir() / "webkit" / "icons" / "site.png", home.data_dir() / "images" / "perfil.png");
  const auto copy = [&](const std::string& path) {
    return call("picture_copy", Json{{"path", path}, {"width", 512}, {"height", 512}}.dump());
  };
  // The control case: without it, a picture_copy that refused everything would pass the table
  // below. The 10 × 10 picture asked for at 512 × 512 is answered with its own path.
  auto good = copy(ours.string());
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, ours.string());
  // Each path carries two expected messages because the commands word the same refusal
  // differently; only the NUL case reads alike in both.
  struct Case {
    std::string path;
    std::string read_error, copy_error;
  } cases[] = {
      {ours.string() + std::string(1, '\0') + "x", "Caminho inválido: contém o caractere NUL",
       "Caminho inválido: contém o caractere NUL"},
      {(home.data_dir() / "webkit" / "icons" / "site.png").string(), "Caminho fora do escopo permitido: ",
       "Imagem fora da pasta de dados: "},
      {(home.data_dir() / "images" / "perfil.png").string(), "Caminho fora do escopo permitido: ",
       "Imagem fora da pasta de dados: "},
      {(home.root() / "fora.png").string(), "Caminho fora do escopo permitido: ", "Imagem fora da pasta de dados: "},
      {(home.data_dir() / "images" / "sumiu.png").string(), "Arquivo não encontrado: ", "Imagem não encontrada: sumiu.png"},
  };
  for (const Case& c : cases) {
    auto read = call("plugin:fs|read_file", Json{{"path", c.path}}.dump());
    ASSERT_FALSE(read) << c.path;
    EXPECT_TRUE(read.error().starts_with(c.read_error)) << read.error();
    auto copied = copy(c.path);
    ASSERT_FALSE(copied) << c.path << " answered " << text_of(copied);
    EXPECT_TRUE(copied.error().starts_with(c.copy_error)) << copied.error();
  }
}

}  // namespace
