/*
 * Tests where the notification popup is placed on screen and how cards reach it, driving popup and
 * popup_idle through FakeWindows. The fake records each visible window call as a short text, so
 * tests compare the exact order of moves, shows, raises, emits and hides, and its fields choose
 * what each query answers. A window still coming holds cards until popup_idle finds its page
 * listening.
 */
#include "shell/commands/popup_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace pelmoran::shell {
namespace {

TEST(PopupPosition, Placement) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    WorkArea area;
    Position expected;
  };
  // The cases fit a position of x + width − trunc(392 × scale) and y + height − trunc(342 ×
  // scale): at scale 1.5, 1920 − 588 = 1332 and 1040 − 513 = 527; at 1.25, 427.5 truncates to 427,
  // giving 613.
  const std::vector<Case> cases = {
      {"scale 1.5", {0, 0, 1920, 1040, 1.5}, {1332, 527}},
      {"scale 1.25 truncates 427.5", {0, 0, 1920, 1040, 1.25}, {1430, 613}},
      {"monitor left of the primary", {-1920, 0, 1920, 1040, 1.0}, {-392, 698}},
      {"NaN scale counts as zero offset", {0, 0, 1920, 1040, std::nan("")}, {1920, 1040}},
      {"huge scale saturates, then wraps",
       {0, 0, 1920, 1040, 1e300},
       {static_cast<std::int32_t>(1920u - static_cast<std::uint32_t>(kMax)),
        static_cast<std::int32_t>(1040u - static_cast<std::uint32_t>(kMax))}},
      {"huge negative scale saturates low", {0, 0, 0, 0, -1e300}, {kMin, kMin}},
      {"sum wraps at the top of the range", {kMax, kMax, 10, 10, 0.0}, {kMin + 9, kMin + 9}},
  };
  // Huge scales saturate the offset at the int32 limits and NaN gives zero; the sums then wrap, so
  // kMax + 10 lands at kMin + 9.
  for (const auto& c : cases) {
    EXPECT_EQ(popup_position(c.area), c.expected) << c.name;
  }
}

// Each override either answers from a field or appends to calls; notify_window, hold_for_notify
// and notify_idle record nothing, so calls lists only moves, shows, raises, emits and hides.
struct FakeWindows : PopupWindows {
  NotifyWindow window = NotifyWindow::kReady;
  std::vector<nlohmann::json> held;
  // At scale 1.0 the main monitor gives 1920 − 392 = 1528 and 1040 − 342 = 698, the move most
  // tests expect.
  std::optional<WorkArea> main_monitor = WorkArea{0, 0, 1920, 1040, 1.0};
  std::optional<WorkArea> primary = WorkArea{100, 0, 800, 600, 1.0};
  // nullopt means visibility cannot be read; the Failures test shows popup then shows the window
  // as if it were hidden.
  std::optional<bool> visible = false;
  std::optional<std::string> show_error;
  std::vector<std::string> calls;
  std::vector<nlohmann::json> cards;

  NotifyWindow notify_window() override { return window; }
  void hold_for_notify(const nlohmann::json& card) override { held.push_back(card); }
  // The page listens from now on.
  std::vector<nlohmann::json> notify_idle() override {
    if (window == NotifyWindow::kComing) window = NotifyWindow::kReady;
    // Handing over and clearing the held cards in one step means each card is replayed once only.
    return std::exchange(held, {});
  }
  std::optional<WorkArea> main_window_monitor() override { return main_monitor; }
  std::optional<WorkArea> primary_monitor() override { return primary; }
  void move_notify(Position p) override { calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  std::optional<bool> notify_visible() override { return visible; }
  Result<void> show_notify() override {
    calls.push_back("show");
    if (show_error) return err(Error::other(*show_error));
    // Only a successful show marks the window visible, which is what makes later popups skip show
    // and above.
    visible = true;
    return {};
  }
  void keep_notify_above() override { calls.push_back("above"); }
  Result<void> emit_popup(const nlohmann::json& card) override {
    calls.push_back("emit");
    cards.push_back(card);
    return {};
  }
  void hide_notify() override {
    calls.push_back("hide");
    visible = false;
  }
};

TEST(PopupCommand, ShowsOnceAndEmitsEveryCardInOrder) {
  FakeWindows w;
  EXPECT_TRUE(popup(w, {{"title", "a"}}));
  EXPECT_TRUE(popup(w, nullptr));
  EXPECT_TRUE(popup(w, "text card"));
  // Only the first popup finds the window hidden, so show and above appear once while the move is
  // repeated before each emit; null and plain text are passed on as cards unchanged.
  const std::vector<std::string> expected = {"move 1528,698", "show", "above",         "emit",
                                             "move 1528,698", "emit", "move 1528,698", "emit"};
  EXPECT_EQ(w.calls, expected);
  ASSERT_EQ(w.cards.size(), 3u);
  EXPECT_EQ(w.cards[0], (nlohmann::json{{"title", "a"}}));
  EXPECT_TRUE(w.cards[1].is_null());
  EXPECT_EQ(w.cards[2], "text card");
}

TEST(PopupCommand, FallsBackToPrimaryAndSkipsPlacementWithoutMonitors) {
  FakeWindows w;
  w.main_monitor.reset();
  EXPECT_TRUE(popup(w, 1));
  // Without the main window's monitor the primary one is used, 100 + 800 − 392 = 508 and 600 − 342
  // = 258; with neither known no move is made and the window is only shown.
  EXPECT_EQ(w.calls.front(), "move 508,258");

  FakeWindows none;
  none.main_monitor.reset();
  none.primary.reset();
  EXPECT_TRUE(popup(none, 1));
  EXPECT_EQ(none.calls.front(), "show");
}

TEST(PopupCommand, Failures) {
  FakeWindows missing;
  missing.window = NotifyWindow::kNone;
  // With no window at all popup fails before making any window call.
  EXPECT_EQ(popup(missing, 1).error().text(), "no notification window");
  EXPECT_TRUE(missing.calls.empty());

  FakeWindows unknown_visibility;
  unknown_visibility.visible.reset();
  EXPECT_TRUE(popup(unknown_visibility, 1));
  EXPECT_EQ(unknown_visibility.calls[1], "show");

  FakeWindows cannot_show;
  cannot_show.show_error = "display gone";
  EXPECT_EQ(popup(cannot_show, 1).error().text(), "display gone");
  // A failed show returns its own text and stops before any card is emitted.
  EXPECT_TRUE(cannot_show.cards.empty());
}

TEST(PopupIdle, HidesWhenThereIsAWindow) {
  for (const auto window : {NotifyWindow::kReady, NotifyWindow::kComing}) {
    FakeWindows w;
    w.window = window;
    popup_idle(w);
    // A coming window with nothing held is hidden just like a ready one.
    EXPECT_EQ(w.calls, std::vector<std::string>{"hide"});
  }
  FakeWindows missing;
  missing.window = NotifyWindow::kNone;
  popup_idle(missing);
  EXPECT_TRUE(missing.calls.empty());
}

// A window on its way (made anew, or its display asked for again): each card is answered at once
// and held; once its page listens, they are shown in the order they came, the window placed,
// shown and raised once, and none is shown twice.
TEST(PopupCommand, CardsForAWindowOnItsWayAreShownOnceItsPageListens) {
  FakeWindows w;
  w.window = NotifyWindow::kComing;
  EXPECT_TRUE(popup(w, {{"title", "a"}}));
  EXPECT_TRUE(popup(w, {{"title", "b"}}));
  // Each popup still answers true while its card is only held.
  EXPECT_TRUE(w.calls.empty()) << "nothing shown before the page listens";

  popup_idle(w);
  // popup_idle replays the held cards in arrival order: the first goes through move, show, above
  // and emit, the second only through move and emit.
  const std::vector<std::string> expected = {"move 1528,698", "show", "above", "emit", "move 1528,698", "emit"};
  EXPECT_EQ(w.calls, expected);
  EXPECT_EQ(w.cards, (std::vector<nlohmann::json>{{{"title", "a"}}, {{"title", "b"}}}));

  w.calls.clear();
  popup_idle(w);  // its last card gone
  EXPECT_EQ(w.calls, std::vector<std::string>{"hide"});
  EXPECT_EQ(w.cards.size(), 2u);
}

}  // namespace
}  // namespace pelmoran::shell
