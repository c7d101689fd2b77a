#include "host/notify_cards.h"

#include <algorithm>
#include <iterator>

namespace pelmoran::host {

void NotifyCards::keep(std::deque<nlohmann::json>& cards, const nlohmann::json& card) {
  cards.push_back(card);
  if (cards.size() > kMostCards) cards.pop_front();
}

void NotifyCards::sent(const nlohmann::json& card) {
  keep(sent_, card);
  // Counted until the page's next report: a card it got has not been drawn yet.
  shown_ = std::min(shown_ + 1, sent_.size());
}

void NotifyCards::page_holds(std::size_t cards) { shown_ = std::min(cards, sent_.size()); }

std::vector<nlohmann::json> NotifyCards::page_idle() {
  listens_ = true;
  sent_.clear();
  shown_ = 0;
  std::vector<nlohmann::json> held(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
  held_.clear();
  return held;
}

void NotifyCards::page_gone() {
  // A page shows the newest of the cards it got: they leave in the order they came.
  std::deque<nlohmann::json> showing(sent_.end() - static_cast<std::ptrdiff_t>(shown_), sent_.end());
  for (auto& card : held_) keep(showing, card);
  held_ = std::move(showing);
  sent_.clear();
  shown_ = 0;
  listens_ = false;
}

void NotifyCards::hold(const nlohmann::json& card) { keep(held_, card); }

void NotifyCards::drop_held() { held_.clear(); }

}  // namespace pelmoran::host
