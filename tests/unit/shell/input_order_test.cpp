#include "shell/input_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::input_order {
namespace {

// One input from the display: a key going down or up, or a button.
struct Input {
  Kind kind = Kind::Key;
  std::string name;       // what the page records: "a+", "click-"
  bool press = true;      // down, for a key
  bool unhandled = false;  // a key the page leaves to the window (the engine gives it back)
  uint32_t time = 0;
  int composed = 0;  // a press the input method makes into this many composition steps (keydowns of their own)
};

// Which of the engine's two lines reaches the page first when both have something for it.
enum class First { Buttons, Keys };

// The view, the engine and the page around the rules, as WebKitGTK runs them: the engine takes the view's
// keys one at a time for the page and its pointer events one at a time on their own line, either line
// reaching the page ahead of the other; a key press the page leaves unhandled it gives back through the view,
// and then passes the next key it gets to the window instead of the page (that next key is meant to be the
// one given back); a press its input method takes it gives the page as composition steps. The page answers
// once it has had the keys and buttons it is asked for; with nothing left to come it answers what it has, as
// at its stall.
struct World {
  explicit World(First first = First::Buttons) : first(first) {}
  First first;
  State<Input> s;
  std::deque<Input> keys_to_page, pointer_to_page;
  bool forward_next = false;
  std::vector<std::string> page;  // what the page got, in order
  int64_t keyups = 0, downs_after = 0, buttons = 0;
  std::optional<Keys> asked;
  int stalls = 0;
  int stall_first = 0;        // this many asks the page gives up on before the engine hands it what it holds
  bool drop_buttons = false;  // the page never gets a press or a release

  bool page_has_asked() const {
    return asked && (keyups > asked->ups || (keyups == asked->ups && downs_after >= asked->downs)) && buttons >= asked->buttons;
  }

  void view(const Input& e) {
    if (e.kind != Kind::Key && pointer_came(s, e.kind, e.time)) {
      hold_in_order(s, e.kind, e, e.time);
      if (!s.asking) give_back();
      return;
    }
    const Route route = e.kind == Kind::Key
                            ? route_key(s, {e.press, e.time, static_cast<uint32_t>(std::hash<std::string>{}(e.name))})
                            : route_pointer(s, e.kind);
    if (route == Route::Pass) {
      if (e.kind == Kind::Key) engine_takes(e);
      else pointer_to_page.push_back(e);
      return;
    }
    hold(s, e.kind, e, e.time);
    if (route == Route::Ask) asked = keys_to_reach(s);
  }
  void give_back() {
    if (give_held(s, [this](Input e) { view(e); })) asked = keys_to_reach(s);
  }
  void engine_takes(Input e) {
    if (std::exchange(forward_next, false)) return;  // to the window's bindings, never the page
    if (e.composed == 0 || !e.press) {
      keys_to_page.push_back(e);
      return;
    }
    e.name += "*";
    for (int i = 0; i < e.composed; ++i) keys_to_page.push_back(e);
  }
  void answer() {
    asked.reset();
    if (page_answered(s, PageCounts{keyups, buttons})) asked = keys_to_reach(s);
    else give_back();
  }
  void page_gets_key(const Input& e) {
    page.push_back(e.name);
    if (e.press) {
      ++downs_after;
    } else {
      ++keyups;
      downs_after = 0;
    }
    if (e.unhandled && e.press && e.composed == 0) {
      forward_next = true;
      view(e);
    }
  }
  // Runs the engine and the page until nothing is left to do.
  void settle() {
    for (;;) {
      if (page_has_asked()) {
        answer();
        continue;
      }
      if (asked && stall_first > 0) {
        --stall_first;
        ++stalls;
        answer();
        continue;
      }
      std::deque<Input>& ahead = first == First::Keys ? keys_to_page : pointer_to_page;
      std::deque<Input>& behind = first == First::Keys ? pointer_to_page : keys_to_page;
      std::deque<Input>& line = ahead.empty() ? behind : ahead;
      if (!line.empty()) {
        const Input e = line.front();
        line.pop_front();
        if (e.kind == Kind::Key) {
          page_gets_key(e);
        } else if (drop_buttons && e.kind != Kind::Pointer) {
          continue;
        } else {
          page.push_back(e.name);
          if (e.kind != Kind::Pointer) ++buttons;
        }
        continue;
      }
      if (!asked) return;
      ++stalls;
      answer();
    }
  }
};

// A script of inputs: "a" a key the page handles, "!Esc" one it leaves to the window, each pressed and
// released; "a+" / "a-" only one of the two; "~2a" a key whose press the input method makes into two
// composition steps; "click" a button pressed and released ("click+" / "click-" only one of the two); "move"
// the pointer moved; "|" the engine and the
// page catch up. Returns
// what the page should get: everything, in order, a composed press as its steps.
std::vector<std::string> play(World& w, const std::vector<std::string>& script) {
  std::vector<std::string> typed;
  uint32_t time = 1000;
  const auto send = [&](Input e) {
    e.time = time++;
    for (int i = 0; i < (e.composed && e.press ? e.composed : 1); ++i) typed.push_back(e.name + (e.composed && e.press ? "*" : ""));
    w.view(e);
  };
  for (const std::string& step : script) {
    if (step == "|") {
      w.settle();
      continue;
    }
    if (step == "move") {
      send({Kind::Pointer, step});
      continue;
    }
    if (step.rfind("click", 0) == 0) {
      const bool only_down = step.back() == '+', only_up = step.back() == '-';
      const std::string button = only_down || only_up ? step.substr(0, step.size() - 1) : step;
      if (!only_up) send({Kind::Press, button + "+"});
      if (!only_down) send({Kind::Release, button + "-"});
      continue;
    }
    const bool unhandled = step[0] == '!';
    const int composed = step[0] == '~' ? step[1] - '0' : 0;
    std::string key = unhandled ? step.substr(1) : composed ? step.substr(2) : step;
    const bool only_down = key.size() > 1 && key.back() == '+', only_up = key.size() > 1 && key.back() == '-';
    if (only_down || only_up) key.pop_back();
    if (!only_up) send({Kind::Key, key + "+", true, unhandled, 0, composed});
    if (!only_down) send({Kind::Key, key + "-", false, unhandled, 0, composed});
  }
  w.settle();
  return typed;
}

// The page's inputs but the pointer's motions, which decide nothing about where a key goes and keep their
// order with the buttons (one line).
std::vector<std::string> without_moves(std::vector<std::string> page) {
  std::erase(page, "move");
  return page;
}

TEST(InputOrder, EveryInputReachesThePageInTheOrderItCameAndNoClickWaitsForTheStall) {
  struct Case {
    const char* what;
    std::vector<std::string> script;
  };
  const Case cases[] = {
      {"keys, then a click at once", {"a", "b", "click"}},
      {"keys, the page catches up, then a click", {"a", "b", "|", "click"}},
      {"a key held down repeating, then a click", {"Right+", "Right+", "Right+", "Right-", "click"}},
      {"keys typed right after a click wait behind it; the next click waits for them",
       {"a", "click", "b", "c", "click2", "d"}},
      {"a click with no key before it", {"click", "|", "a", "|", "click2"}},
      // The keys the page leaves to the window come back through the view: the page has had them.
      {"a key the page leaves to the window, then a click", {"!Esc", "|", "click"}},
      {"a key the page leaves to the window, then a click at once", {"!Esc", "click"}},
      {"a modifier held while typing, then a click", {"!Shift+", "A", "!Shift-", "|", "click"}},
      {"such a key held down repeating, then a click", {"!Esc+", "!Esc+", "!Esc+", "!Esc-", "click"}},
      {"given back while a click waits, after keys typed behind the click", {"!Esc", "click", "x", "y"}},
      {"given back while a click waits, between clicks", {"a", "!Esc", "click", "!F1", "click2", "b"}},
      // A dead key and its letter: "ã", "é", each press a composition step or two in the page.
      {"accented letters typed, then a click at once", {"~1dead_tilde", "~2a", "~1dead_acute", "~2e", "o", "click", "x"}},
      {"accented letters typed, then a click between", {"~1dead_tilde", "~2a", "|", "click", "~1dead_acute", "~2e", "click2"}},
      // A click while a key is still down waits for that press (the page has no keyup of it yet).
      {"a click while a letter is still down", {"a", "b+", "click", "b-"}},
      {"a click while Shift is held", {"!Shift+", "click", "!Shift-", "|", "click2"}},
      {"a click while a held key repeats", {"Right+", "Right+", "Right+", "click", "Right-"}},
      // Keys typed right after a click: the click decides where they go, so they wait for it.
      {"the pointer moved, a click, then keys at once", {"move", "click", "a", "b"}},
      {"a click and keys, another click and keys", {"click", "a", "click2", "b", "c"}},
      {"a key the page leaves to the window, a click, keys at once", {"!Esc", "move", "click", "a", "b", "c", "click2", "d"}},
      {"a key pressed while the button is still down", {"click+", "a", "|", "click-", "b"}},
  };
  for (const Case& c : cases)
    for (const First first : {First::Buttons, First::Keys}) {
      World w(first);
      const std::vector<std::string> typed = play(w, c.script);
      const char* line = first == First::Keys ? "keys ahead" : "buttons ahead";
      EXPECT_EQ(without_moves(w.page), without_moves(typed)) << c.what << ", " << line;
      EXPECT_EQ(w.stalls, 0) << c.what << ", " << line;
      EXPECT_FALSE(w.s.holding) << c.what << ", " << line;
    }
}

TEST(InputOrder, AClickWaitsForTheKeysBeforeItAndOnlyThoseKeys) {
  World w;
  play(w, {"a", "|"});
  w.view({Kind::Key, "b+", true, false, 2000});
  w.view({Kind::Press, "click+", true, false, 2001});
  EXPECT_TRUE(w.s.holding);
  EXPECT_EQ(w.asked, (Keys{1, 1}));  // a- and then b+
  w.view({Kind::Key, "b-", false, false, 2002});
  EXPECT_EQ(w.page, (std::vector<std::string>{"a+", "a-"}));
  w.settle();
  EXPECT_EQ(w.page, (std::vector<std::string>{"a+", "a-", "b+", "click+", "b-"}));
}

TEST(InputOrder, AKeyWaitsForTheButtonsBeforeItAndAMotionHoldsNoKey) {
  World w(First::Keys);
  play(w, {"move", "a", "|", "click"});
  EXPECT_EQ(without_moves(w.page), (std::vector<std::string>{"a+", "a-", "click+", "click-"}));
  w.view({Kind::Key, "b+", true, false, 3000});
  EXPECT_TRUE(w.s.holding);
  EXPECT_EQ(w.asked, (Keys{1, 0, 2}));  // a-, and the click's press and release
  w.view({Kind::Key, "b-", false, false, 3001});
  w.settle();
  EXPECT_EQ(without_moves(w.page), (std::vector<std::string>{"a+", "a-", "click+", "click-", "b+", "b-"}));
  w.view({Kind::Pointer, "move", true, false, 3002});
  w.view({Kind::Key, "c+", true, false, 3003});
  EXPECT_FALSE(w.s.holding);
  EXPECT_EQ(w.stalls, 0);
}

// On a busy machine the engine may hand the page a click after the page's stall: it is asked again.
TEST(InputOrder, APageThatGivesUpBeforeTheClickComesIsAskedAgainAndTheKeysStillWait) {
  World w(First::Keys);
  w.stall_first = 1;
  const std::vector<std::string> typed = play(w, {"move", "click", "a", "b"});
  EXPECT_EQ(without_moves(w.page), without_moves(typed));
  EXPECT_EQ(w.stalls, 1);
}

TEST(InputOrder, AButtonThePageNeverGetsHoldsTheKeysAfterItForItsStallsOnly) {
  World w(First::Keys);
  w.drop_buttons = true;
  play(w, {"click", "a", "b"});
  EXPECT_EQ(without_moves(w.page), (std::vector<std::string>{"a+", "a-", "b+", "b-"}));
  EXPECT_EQ(w.stalls, 1 + kShortAnswersAskedAgain);
  EXPECT_FALSE(w.s.holding);
}

// A window manager that grabs presses (to focus or raise a window) hands one on to the window after the keys
// typed right behind it: the X server announced it first, and those keys wait for it.
TEST(InputOrder, KeysTypedWhileTheWindowManagerHoldsAClickWaitForIt) {
  for (const First first : {First::Buttons, First::Keys}) {
    World w(first);
    play(w, {"a", "|"});
    press_coming(w.s, 2000);
    w.view({Kind::Key, "b+", true, false, 2010});
    w.view({Kind::Key, "b-", false, false, 2011});
    EXPECT_TRUE(w.s.holding);
    w.view({Kind::Press, "click+", true, false, 2000});
    w.view({Kind::Release, "click-", false, false, 2012});
    w.view({Kind::Key, "c+", true, false, 2013});
    w.view({Kind::Key, "c-", false, false, 2014});
    w.settle();
    // The release may come before or after the keys typed while the button was down; every key comes after
    // the press.
    std::vector<std::string> page = w.page;
    std::erase(page, "click-");
    EXPECT_EQ(page, (std::vector<std::string>{"a+", "a-", "click+", "b+", "b-", "c+", "c-"}));
    const auto at = [&](const char* name) { return std::find(w.page.begin(), w.page.end(), name) - w.page.begin(); };
    EXPECT_LT(at("click-"), at("c+"));
    EXPECT_EQ(w.stalls, 0);
    EXPECT_FALSE(w.s.holding);
  }
}

TEST(InputOrder, APressTheWindowManagerKeepsHoldsTheKeysOnlyUntilItIsOverdueOrThePointerMovesOn) {
  World w(First::Keys);
  press_coming(w.s, 2000);
  w.view({Kind::Key, "a+", true, false, 2010});
  w.view({Kind::Key, "a-", false, false, 2011});
  EXPECT_FALSE(press_overdue(w.s, 1999));  // another press
  EXPECT_TRUE(press_overdue(w.s, 2000));
  w.give_back();
  w.settle();
  EXPECT_EQ(w.page, (std::vector<std::string>{"a+", "a-"}));
  // The view had the press already: nothing waits.
  w.view({Kind::Press, "click+", true, false, 3000});
  w.view({Kind::Release, "click-", false, false, 3001});
  press_coming(w.s, 3000);
  EXPECT_FALSE(w.s.press_due);
  // A motion after the press announced: that press went elsewhere.
  w.settle();
  press_coming(w.s, 4000);
  w.view({Kind::Key, "b+", true, false, 4010});
  w.view({Kind::Pointer, "move", true, false, 4020});
  w.view({Kind::Key, "b-", false, false, 4021});
  w.settle();
  EXPECT_EQ(without_moves(w.page), (std::vector<std::string>{"a+", "a-", "click+", "click-", "b+", "b-"}));
  EXPECT_FALSE(w.s.holding);
}

TEST(InputOrder, KeysThePageGotAnotherWayCountFromItsFirstAnswerOn) {
  World w;
  w.keyups = 2;  // a test driver's keys, given to the page past the view
  const std::vector<std::string> typed = play(w, {"a", "|", "click", "b", "c", "click2"});
  EXPECT_EQ(w.s.page_offset, 2);
  EXPECT_EQ(w.page, typed);
}

TEST(InputOrder, ANewDocumentCountsFromNothing) {
  World w;
  play(w, {"a", "click", "b", "|"});
  w.keyups = w.downs_after = w.buttons = 0;  // the page reloaded
  page_restarted(w.s);
  play(w, {"c", "click2", "d"});
  EXPECT_EQ(w.page, (std::vector<std::string>{"a+", "a-", "click+", "click-", "b+", "b-", "c+", "c-", "click2+", "click2-", "d+", "d-"}));
  EXPECT_EQ(w.stalls, 0);
}

}  // namespace
}  // namespace tessivo::input_order
