#pragma once
// Clicks wait for the keys typed before them, and keys for the clicks before them. The web engine hands a
// view's key events to its page one at a time, and its mouse events one at a time on their own: on a busy
// machine a click overtook the last keys typed, which then went to whatever the click had focused, or were
// lost with the fields a save had just emptied; and a key typed right after a click overtook the click (the
// mouse events still waiting behind a motion the page had not answered) and went to the field focused before.
// A click that follows keys the page may not have yet, or a key that follows buttons it may not have yet, is
// held, with whatever comes after it, until the page has had them (the bridge counts them), and then given to
// the engine in the order it came. The page gets every key release as a keyup; not every press as a keydown
// (an input method makes some into composition steps: none, one or more keydowns of their own), so a press is
// counted as something after the last release. Every button press and release reaches it as a pointer event
// (a mousedown may not come: none for a press on a disabled control). The rules, apart from GTK:
// src/shell/input_order.cpp feeds them the view's events and asks the page.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace tessivo::input_order {

// Press: a button press, a click's start; Release: a button's release; Pointer: any other (motion, scroll)
enum class Kind { Key, Press, Release, Pointer };

// What tells one key event from another. The engine gives back a key press its page left unhandled, so that
// the window's bindings may have it: the same event, every field alike, through the view again.
struct KeyStamp {
  bool press = true;
  uint32_t time = 0;  // the X server's, in ms
  uint32_t keyval = 0;
  uint16_t keycode = 0;
  uint32_t state = 0;
  bool operator==(const KeyStamp&) const = default;
};

// Keys given that the engine may still give back: it answers them in order, so far fewer than this are ever
// unanswered; a press dropped unanswered would be counted twice when it came back, and could hold one click
// until the page's stall.
inline constexpr size_t kKeysKept = 256;

// Where an event goes: on to the engine, held, or held while the page is asked for its counts.
enum class Route { Pass, Hold, Ask };

// What the page must have had: this many keyups, and with exactly that many, this many keydowns after the
// last; and this many presses and releases of buttons.
struct Keys {
  int64_t ups = 0;
  int64_t downs = 0;
  int64_t buttons = 0;
  bool operator==(const Keys&) const = default;
};

// The page's answer: its counts of keyups and of presses and releases of buttons.
struct PageCounts {
  int64_t keyups = 0;
  int64_t buttons = 0;
};

template <class Event>
struct State {
  uint64_t keys_given = 0;      // key events the engine took for the page
  uint64_t releases_given = 0;  // of which releases
  uint64_t presses_after = 0;   // presses given since the last release
  uint64_t keys_in_step = 0;    // keys_given when the page last had them all
  int64_t page_offset = 0;      // the page's keyups minus releases_given, when last in step
  uint64_t buttons_given = 0;    // button presses and releases the engine took for the page
  uint64_t buttons_in_step = 0;  // buttons_given when the page last had them all
  int64_t buttons_offset = 0;    // the page's presses and releases minus buttons_given, when last in step
  int short_answers = 0;         // answers in a row short of what the page was asked
  // A press the X server has had on this view's window (its X time) that the view has not had yet: a window
  // manager that grabs presses (to focus or raise) hands it on after keys typed behind it.
  std::optional<uint32_t> press_due;
  std::optional<uint32_t> last_press;  // the X time of the last press the view had
  bool holding = false;
  bool asking = false;  // the page asked, its answer not in yet
  bool giving = false;  // the held events going back to the engine
  std::deque<KeyStamp> unanswered;  // keys given, the oldest first, that the engine may still give back
  struct Held {
    Kind kind;
    uint32_t time;  // the X server's
    Event event;
  };
  std::deque<Held> held;
};

// X times wrap (every 49 days): compared by their difference.
inline bool not_before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

// A key event for the view. Held ones the caller adds with `hold` (and asks the page when told to). One the engine gives back passes at once
// and is not counted again: the page has had it, and the engine passes the next key it gets to the window,
// whichever it is (held, it would take a later key from the page, and give this one to it a second time).
template <class Event>
Route route_key(State<Event>& s, const KeyStamp& key) {
  if (const auto it = std::find(s.unanswered.begin(), s.unanswered.end(), key); it != s.unanswered.end()) {
    s.unanswered.erase(s.unanswered.begin(), it + 1);  // those before it the page has had and kept
    return Route::Pass;
  }
  // A key right after a click waits for it: the click decides which field the key is for.
  if (!s.giving && s.press_due && not_before(key.time, *s.press_due)) {
    s.holding = true;
    return Route::Hold;
  }
  if (s.holding && !s.giving) return Route::Hold;
  if (!s.giving && s.buttons_given > s.buttons_in_step) {
    s.holding = s.asking = true;
    return Route::Ask;
  }
  ++s.keys_given;
  if (key.press) {
    ++s.presses_after;
  } else {
    ++s.releases_given;
    s.presses_after = 0;
  }
  s.unanswered.push_back(key);
  if (s.unanswered.size() > kKeysKept) s.unanswered.pop_front();
  return Route::Pass;
}

// A pointer event for the view: a press after keys the page may not have yet starts a hold.
template <class Event>
Route route_pointer(State<Event>& s, Kind kind) {
  if (s.holding && !s.giving) return Route::Hold;
  if (kind == Kind::Press && !s.giving && s.keys_given > s.keys_in_step) {
    s.holding = s.asking = true;
    return Route::Ask;
  }
  if (kind == Kind::Press || kind == Kind::Release) ++s.buttons_given;
  return Route::Pass;
}

template <class Event>
void hold(State<Event>& s, Kind kind, Event event, uint32_t time) {
  s.held.push_back({kind, time, std::move(event)});
}

// The X server has had a press on this view's window, at `time`; the view may have it already (a window
// manager that grabs nothing hands it on at once).
template <class Event>
void press_coming(State<Event>& s, uint32_t time) {
  if (s.last_press && not_before(*s.last_press, time)) return;
  if (!s.press_due) s.press_due = time;
}

// A pointer event for the view, before it is routed: true when it is the press the keys held are waiting
// for (or comes after it: that press went elsewhere). Then the caller holds it with `hold_in_order`, before
// those keys, and gives everything back unless the page is being asked.
template <class Event>
bool pointer_came(State<Event>& s, Kind kind, uint32_t time) {
  if (kind == Kind::Press) s.last_press = time;
  if (!s.press_due || !not_before(time, *s.press_due)) return false;
  s.press_due.reset();
  return s.holding && !s.giving;
}

// The press announced at `time` has not come (a window manager kept it): true when the keys held for it
// alone are to be given back.
template <class Event>
bool press_overdue(State<Event>& s, uint32_t time) {
  if (s.press_due != time) return false;
  s.press_due.reset();
  return s.holding && !s.asking && !s.giving;
}

template <class Event>
void hold_in_order(State<Event>& s, Kind kind, Event event, uint32_t time) {
  auto it = s.held.begin();
  while (it != s.held.end() && !not_before(it->time, time) ) ++it;
  s.held.insert(it, {kind, time, std::move(event)});
}

// What the hold waits for the page to have had.
template <class Event>
Keys keys_to_reach(const State<Event>& s) {
  return {static_cast<int64_t>(s.releases_given) + s.page_offset, static_cast<int64_t>(s.presses_after),
          static_cast<int64_t>(s.buttons_given) + s.buttons_offset};
}

// A page answers short of what it was asked when it has waited its stall time: on a busy machine the engine
// may take longer than that to hand it what it holds. Asked again this many times in a row, it is then taken as
// in step: a count it never reaches (none should) holds one click, or the keys after one, that long at most.
inline constexpr int kShortAnswersAskedAgain = 2;

// The page's answer: its counts, or nothing (no bridge, an error). True when it fell short and is to be asked
// again, still holding; otherwise the page is taken as in step from now on.
template <class Event>
bool page_answered(State<Event>& s, std::optional<PageCounts> counts) {
  const Keys wanted = keys_to_reach(s);
  if (counts && (counts->keyups < wanted.ups || counts->buttons < wanted.buttons) &&
      s.short_answers < kShortAnswersAskedAgain) {
    ++s.short_answers;
    return true;
  }
  s.short_answers = 0;
  s.asking = false;
  if (counts) {
    s.page_offset = counts->keyups - static_cast<int64_t>(s.releases_given);
    s.buttons_offset = counts->buttons - static_cast<int64_t>(s.buttons_given);
  }
  s.keys_in_step = s.keys_given;
  s.buttons_in_step = s.buttons_given;
  return false;
}

// A new document counts its keys from nothing; those given to the one before it never reach it.
template <class Event>
void page_restarted(State<Event>& s) {
  s.page_offset = -static_cast<int64_t>(s.releases_given);
  s.presses_after = 0;
  s.keys_in_step = s.keys_given;
  s.buttons_offset = -static_cast<int64_t>(s.buttons_given);
  s.buttons_in_step = s.buttons_given;
}

// Gives the held events to the engine in order through `give`, which may route them again (they pass). A
// click that follows keys given back this way waits for them in turn, and a key that follows buttons so:
// then it stops, still holding, and returns true (ask the page again).
template <class Event, class Give>
bool give_held(State<Event>& s, Give&& give) {
  while (!s.held.empty()) {
    const Kind next = s.held.front().kind;
    if ((next == Kind::Press && s.keys_given > s.keys_in_step) || (next == Kind::Key && s.buttons_given > s.buttons_in_step)) {
      s.asking = true;
      return true;
    }
    // A key behind a press still to come waits on, held, for that press.
    if (next == Kind::Key && s.press_due && not_before(s.held.front().time, *s.press_due)) return false;
    Event event = std::move(s.held.front().event);
    s.held.pop_front();
    s.giving = true;
    give(std::move(event));
    s.giving = false;
  }
  s.holding = false;
  return false;
}

}  // namespace tessivo::input_order
