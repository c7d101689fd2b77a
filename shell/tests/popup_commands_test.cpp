#include "shell/commands/popup_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  for (const auto& c : cases) {
    EXPECT_EQ(popup_position(c.area), c.expected) << c.name;
  }
}

struct FakeWindows : PopupWindows {
  bool exists = true;
  std::optional<WorkArea> main_monitor = WorkArea{0, 0, 1920, 1040, 1.0};
  std::optional<WorkArea> primary = WorkArea{100, 0, 800, 600, 1.0};
  std::optional<bool> visible = false;
  std::optional<std::string> show_error;
  std::vector<std::string> calls;
  std::vector<nlohmann::json> cards;

  bool notify_exists() override { return exists; }
  std::optional<WorkArea> main_window_monitor() override { return main_monitor; }
  std::optional<WorkArea> primary_monitor() override { return primary; }
  void move_notify(Position p) override { calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  std::optional<bool> notify_visible() override { return visible; }
  Result<void> show_notify() override {
    calls.push_back("show");
    if (show_error) return err(Error::other(*show_error));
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
  EXPECT_EQ(w.calls.front(), "move 508,258");

  FakeWindows none;
  none.main_monitor.reset();
  none.primary.reset();
  EXPECT_TRUE(popup(none, 1));
  EXPECT_EQ(none.calls.front(), "show");
}

TEST(PopupCommand, Failures) {
  FakeWindows missing;
  missing.exists = false;
  EXPECT_EQ(popup(missing, 1).error().text(), "no notification window");
  EXPECT_TRUE(missing.calls.empty());

  FakeWindows unknown_visibility;
  unknown_visibility.visible.reset();
  EXPECT_TRUE(popup(unknown_visibility, 1));
  EXPECT_EQ(unknown_visibility.calls[1], "show");

  FakeWindows cannot_show;
  cannot_show.show_error = "display gone";
  EXPECT_EQ(popup(cannot_show, 1).error().text(), "display gone");
  EXPECT_TRUE(cannot_show.cards.empty());
}

TEST(PopupIdle, HidesWhenThereIsAWindow) {
  FakeWindows w;
  popup_idle(w);
  EXPECT_EQ(w.calls, std::vector<std::string>{"hide"});
  FakeWindows missing;
  missing.exists = false;
  popup_idle(missing);
  EXPECT_TRUE(missing.calls.empty());
}

}  // namespace
}  // namespace pelmoran::shell
