#include "shell/page_outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::shell {
namespace {

PageEvent event(const std::string& name, size_t bytes, const std::string& tag) {
  return PageEvent{name, std::make_shared<const std::string>(tag + std::string(bytes, 'x')), ""};
}

std::string tag_of(const PageEvent& e) { return e.name + ":" + e.payload->substr(0, e.payload->find('x')); }

// What the page is handed, in order, when it runs each event at once after all have come.
std::vector<std::string> drain(PageOutbox& box, std::optional<PageEvent> first) {
  std::vector<std::string> out;
  if (first) out.push_back(tag_of(*first));
  while (auto next = box.delivered()) out.push_back(tag_of(*next));
  return out;
}

TEST(PageOutbox, OneAtATimeInOrderAndNothingDroppedBelowTheBudget) {
  PageOutbox box;
  auto first = box.push(event("update_projection", 10, "1"));
  ASSERT_TRUE(first);
  for (const char* tag : {"2", "3"}) EXPECT_FALSE(box.push(event("update_projection", 10, tag)));
  EXPECT_FALSE(box.push(event("projection-closed", 10, "4")));
  EXPECT_EQ(drain(box, first), (std::vector<std::string>{"update_projection:1", "update_projection:2",
                                                         "update_projection:3", "projection-closed:4"}));
  // With nothing at the page, the next event goes at once.
  EXPECT_TRUE(box.push(event("update_projection", 10, "5")));
  EXPECT_EQ(box.dropped(), 0u);
}

// A page that runs nothing while a flood of large slides comes: what waits stays within the budget, the
// latest slide and every event of another name stay, in their order.
TEST(PageOutbox, AFloodPastTheBudgetDropsTheOldestOfItsName) {
  PageOutbox box;
  auto first = box.push(event("update_projection", 1 << 20, "0"));
  ASSERT_TRUE(first);
  for (int i = 1; i <= 100; ++i) {
    if (i == 50) {
      EXPECT_FALSE(box.push(event("projection-closed", 10, "fechado")));
    }
    EXPECT_FALSE(box.push(event("update_projection", 1 << 20, std::to_string(i))));
    EXPECT_LE(box.waiting_bytes(), PageOutbox::kBudget);
  }
  EXPECT_GT(box.dropped(), 80u);
  const auto handed = drain(box, first);
  EXPECT_EQ(handed.front(), "update_projection:0");
  EXPECT_EQ(handed.back(), "update_projection:100");
  EXPECT_EQ(std::count(handed.begin(), handed.end(), "projection-closed:fechado"), 1);
  // The slides that stayed come in the order sent.
  std::vector<int> order;
  for (const auto& h : handed)
    if (h.starts_with("update_projection:")) order.push_back(std::stoi(h.substr(18)));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(box.waiting(), 0u);
}

}  // namespace
}  // namespace tessivo::shell
