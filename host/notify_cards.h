#pragma once
// The cards of the notification window that must outlive its page: the window is made anew when a
// compositing manager comes or goes, and goes with its X server when Xwayland ends; a page just
// loaded hears no card until it listens, which it says with its first idle. What the page showed
// then, and what was asked for until the next page listens, is held and shown there.
#include <cstddef>
#include <deque>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmoran::host {

class NotifyCards {
 public:
  // Most cards kept, held or sent: more than any page shows at once.
  static constexpr std::size_t kMostCards = 16;

  // A card handed to the page that listens.
  void sent(const nlohmann::json& card);
  // The page's count of the cards it shows and keeps (those leaving not counted).
  void page_holds(std::size_t cards);
  // The page shows no card; its first such word since it loaded says that it listens. The cards
  // held for it, in order.
  std::vector<nlohmann::json> page_idle();
  // The page goes (its window made anew or gone, or the page loaded again): the cards it showed
  // are held for the next, before those asked for since.
  void page_gone();
  bool page_listens() const { return listens_; }

  // A card asked for while no page listens.
  void hold(const nlohmann::json& card);
  // No page will come for them.
  void drop_held();

 private:
  static void keep(std::deque<nlohmann::json>& cards, const nlohmann::json& card);

  bool listens_ = false;
  std::deque<nlohmann::json> sent_;  // to the page that listens, since it last showed none
  std::size_t shown_ = 0;            // the page's count
  std::deque<nlohmann::json> held_;
};

}  // namespace pelmoran::host
