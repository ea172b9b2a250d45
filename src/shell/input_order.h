#pragma once
// Clicks wait for the keys typed before them. The web engine hands a view's key events to its page one at a
// time, and its mouse events on their own: on a busy machine a click overtook the last keys typed, which then
// went to whatever the click had focused, or were lost with the fields a save had just emptied. A click that
// follows keys the page may not have yet is held, with whatever comes after it, until the page has had
// those keys (the bridge counts them), and then given to the engine in the order it came. The page gets
// every key release as a keyup; not every press as a keydown (an input method makes some into composition
// steps: none, one or more keydowns of their own), so a press is counted as something after the last release.
// The rules, apart from GTK: src/shell/input_order.cpp feeds them the view's events and asks the page.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace tessivo::input_order {

enum class Kind { Key, Press, Pointer };  // Press: a button press, a click's start; Pointer: any other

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

// Where an event goes: on to the engine, held, or held while the page is asked for its count of keys.
enum class Route { Pass, Hold, Ask };

// What the page must have had: this many keyups, and with exactly that many, this many keydowns after the last.
struct Keys {
  int64_t ups = 0;
  int64_t downs = 0;
  bool operator==(const Keys&) const = default;
};

template <class Event>
struct State {
  uint64_t keys_given = 0;      // key events the engine took for the page
  uint64_t releases_given = 0;  // of which releases
  uint64_t presses_after = 0;   // presses given since the last release
  uint64_t keys_in_step = 0;    // keys_given when the page last had them all
  int64_t page_offset = 0;      // the page's keyups minus releases_given, when last in step
  bool holding = false;
  bool giving = false;  // the held events going back to the engine
  std::deque<KeyStamp> unanswered;  // keys given, the oldest first, that the engine may still give back
  std::deque<std::pair<Kind, Event>> held;
};

// A key event for the view. Held ones the caller adds with `hold`. One the engine gives back passes at once
// and is not counted again: the page has had it, and the engine passes the next key it gets to the window,
// whichever it is (held, it would take a later key from the page, and give this one to it a second time).
template <class Event>
Route route_key(State<Event>& s, const KeyStamp& key) {
  if (const auto it = std::find(s.unanswered.begin(), s.unanswered.end(), key); it != s.unanswered.end()) {
    s.unanswered.erase(s.unanswered.begin(), it + 1);  // those before it the page has had and kept
    return Route::Pass;
  }
  if (s.holding && !s.giving) return Route::Hold;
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
  if (s.giving) return Route::Pass;
  if (s.holding) return Route::Hold;
  if (kind != Kind::Press || s.keys_given <= s.keys_in_step) return Route::Pass;
  s.holding = true;
  return Route::Ask;
}

template <class Event>
void hold(State<Event>& s, Kind kind, Event event) {
  s.held.emplace_back(kind, std::move(event));
}

// What the hold waits for the page to have had.
template <class Event>
Keys keys_to_reach(const State<Event>& s) {
  return {static_cast<int64_t>(s.releases_given) + s.page_offset, static_cast<int64_t>(s.presses_after)};
}

// The page's answer: its count of keyups, or nothing (no bridge, an error). Whatever it is, the page is taken
// as in step from now on: a count it never reaches holds one click at most.
template <class Event>
void page_answered(State<Event>& s, std::optional<int64_t> keyups) {
  if (keyups) s.page_offset = *keyups - static_cast<int64_t>(s.releases_given);
  s.keys_in_step = s.keys_given;
}

// A new document counts its keys from nothing; those given to the one before it never reach it.
template <class Event>
void page_restarted(State<Event>& s) {
  s.page_offset = -static_cast<int64_t>(s.releases_given);
  s.presses_after = 0;
  s.keys_in_step = s.keys_given;
}

// Gives the held events to the engine in order through `give`, which may route them again (they pass). A
// click that follows keys given back this way waits for them in turn: then it stops, still holding, and
// returns true (ask the page again).
template <class Event, class Give>
bool give_held(State<Event>& s, Give&& give) {
  while (!s.held.empty()) {
    if (s.held.front().first == Kind::Press && s.keys_given > s.keys_in_step) return true;
    Event event = std::move(s.held.front().second);
    s.held.pop_front();
    s.giving = true;
    give(std::move(event));
    s.giving = false;
  }
  s.holding = false;
  return false;
}

}  // namespace tessivo::input_order
