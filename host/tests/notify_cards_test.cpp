#include "host/notify_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmoran::host {
namespace {

using Cards = std::vector<nlohmann::json>;

nlohmann::json card(const std::string& title) { return {{"title", title}}; }

// A page that showed three cards, the oldest gone since, goes (its window made anew): the two it
// still showed come back to the next page once it listens, before a card asked for meanwhile;
// nothing comes twice.
TEST(NotifyCards, TheCardsAPageShowedComeBackInTheNextWindow) {
  NotifyCards cards;
  EXPECT_FALSE(cards.page_listens()) << "a page just made listens only once it says so";
  EXPECT_EQ(cards.page_idle(), Cards{});
  ASSERT_TRUE(cards.page_listens());

  for (const char* title : {"a", "b", "c"}) cards.sent(card(title));
  cards.page_holds(2);  // "a" has left
  cards.page_gone();
  EXPECT_FALSE(cards.page_listens());
  cards.hold(card("d"));
  cards.page_gone();  // the next page loads: nothing more is held
  EXPECT_EQ(cards.page_idle(), (Cards{card("b"), card("c"), card("d")}));
  EXPECT_TRUE(cards.page_listens());
  EXPECT_EQ(cards.page_idle(), Cards{});
}

// What happened to the page before it went, in order: a card sent ("+a"), the page's count ("1"),
// or its word that it shows none ("idle").
TEST(NotifyCards, WhatAPageShowsWhenItGoes) {
  struct Case {
    const char* what;
    std::vector<std::string> events;
    Cards held;
  };
  const Case cases[] = {
      {"a card the page got and has not counted yet", {"+a", "1", "+b"}, {card("a"), card("b")}},
      {"its last card gone", {"+a", "1", "0"}, {}},
      {"the page said it shows none", {"+a", "+b", "2", "idle"}, {}},
      {"a count beyond what it got", {"+a", "5"}, {card("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NotifyCards cards;
    cards.page_idle();
    for (const auto& event : c.events) {
      if (event == "idle")
        cards.page_idle();
      else if (event.starts_with("+"))
        cards.sent(card(event.substr(1)));
      else
        cards.page_holds(std::stoul(event));
    }
    cards.page_gone();
    EXPECT_EQ(cards.page_idle(), c.held);
  }
}

TEST(NotifyCards, HeldAreBoundedAndDroppedWhenNoWindowComes) {
  NotifyCards cards;
  for (int i = 0; i < 20; ++i) cards.hold(card(std::to_string(i)));
  const Cards held = cards.page_idle();
  ASSERT_EQ(held.size(), NotifyCards::kMostCards);
  EXPECT_EQ(held.front(), card("4")) << "the oldest go";
  EXPECT_EQ(held.back(), card("19"));

  cards.page_gone();
  cards.hold(card("x"));
  cards.drop_held();
  EXPECT_EQ(cards.page_idle(), Cards{});
}

}  // namespace
}  // namespace pelmoran::host
