#pragma once
// The events waiting for one page. They are handed over one at a time, each once the page has run the one
// before: a page that falls behind (a flood of large slides, each laid out in turn) holds one in its process
// instead of all of them. Past kBudget bytes waiting, the oldest waiting events of the name that comes are
// dropped, the page only ever drawing the latest of them; below it nothing is dropped and the order is kept.
// Plain C++ (the shell's delivery uses it on the GTK thread), so it is tested without a display.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace tessivo::shell {

struct PageEvent {
  std::string name;
  std::shared_ptr<const std::string> payload;  // its JSON text, shared by every page it goes to
  std::string source;
};

class PageOutbox {
 public:
  static constexpr std::size_t kBudget = 4 * 1024 * 1024;

  // Takes the event; answers it when it is to be handed over now (nothing is with the page).
  std::optional<PageEvent> push(PageEvent event) {
    if (!with_page_) {
      with_page_ = true;
      return event;
    }
    bytes_ += size_of(event);
    waiting_.push_back(std::move(event));
    const std::string& name = waiting_.back().name;
    for (auto it = waiting_.begin(); bytes_ > kBudget && it + 1 != waiting_.end();) {
      if (it->name != name) {
        ++it;
        continue;
      }
      bytes_ -= size_of(*it);
      it = waiting_.erase(it);
      ++dropped_;
    }
    return std::nullopt;
  }

  // The page has run the event handed over: the next one to hand over, if one waits.
  std::optional<PageEvent> delivered() {
    if (waiting_.empty()) {
      with_page_ = false;
      return std::nullopt;
    }
    PageEvent next = std::move(waiting_.front());
    waiting_.pop_front();
    bytes_ -= size_of(next);
    return next;
  }

  std::size_t waiting() const { return waiting_.size(); }
  std::size_t waiting_bytes() const { return bytes_; }
  std::size_t dropped() const { return dropped_; }

 private:
  static std::size_t size_of(const PageEvent& e) { return e.payload ? e.payload->size() : 0; }

  std::deque<PageEvent> waiting_;
  std::size_t bytes_ = 0;
  bool with_page_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace tessivo::shell
