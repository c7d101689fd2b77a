#include "host/card_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pelmoran::host {
namespace {

// Whether the point (x, y) lies in one of the rectangles.
bool covered(const std::vector<PixelRect>& rects, int x, int y) {
  for (const auto& r : rects) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

TEST(CardRegion, ReadsThePagesReport) {
  auto layout = read_card_layout(R"({"width":380,"cards":[[6,218.5,368,106,18],[6,102,368,106,18]]})");
  ASSERT_TRUE(layout);
  EXPECT_DOUBLE_EQ(layout->page_width, 380);
  ASSERT_EQ(layout->cards.size(), 2u);
  EXPECT_DOUBLE_EQ(layout->cards[0].y, 218.5);
  EXPECT_DOUBLE_EQ(layout->cards[1].radius, 18);
  EXPECT_EQ(layout->held, 2u) << "without a count, the cards drawn";
  auto none = read_card_layout(R"({"width":380,"cards":[]})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->cards.empty());
  auto arriving = read_card_layout(R"({"width":380,"cards":[],"held":1})");
  ASSERT_TRUE(arriving);
  EXPECT_EQ(arriving->held, 1u) << "a card fading in is kept, not drawn yet";
}

TEST(CardRegion, RefusesWhatNoPageReports) {
  std::string many = R"({"width":380,"cards":[)";
  for (int i = 0; i < 17; ++i) many += std::string(i ? "," : "") + "[0,0,10,10,0]";
  many += "]}";
  const char* bad[] = {
      "",
      "not json",
      "[]",
      R"({"cards":[]})",
      R"({"width":0,"cards":[]})",
      R"({"width":380})",
      R"({"width":380,"cards":{}})",
      R"({"width":380,"cards":[[6,6,368,106]]})",
      R"({"width":380,"cards":[[6,6,-368,106,18]]})",
      R"({"width":380,"cards":[[6,6,368,106,"18"]]})",
      R"({"width":380,"cards":[[6,6,1e300,106,18]]})",
      R"({"width":380,"cards":[],"held":-1})",
      R"({"width":380,"cards":[],"held":1.5})",
      R"({"width":380,"cards":[],"held":17})",
  };
  for (const char* text : bad) EXPECT_FALSE(read_card_layout(text)) << text;
  EXPECT_FALSE(read_card_layout(many));
}

TEST(CardRegion, CoversTheCardsWithTheirCornersCut) {
  const std::vector<CardBox> cards{{6, 6, 368, 100, 18}, {6, 116, 368, 100, 18}};
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    auto rects = card_pixels(cards, scale);
    auto at = [&](double x, double y) { return covered(rects, int(x * scale), int(y * scale)); };
    EXPECT_TRUE(at(190, 50)) << "the middle of the first card";
    EXPECT_TRUE(at(190, 200)) << "the middle of the second";
    EXPECT_TRUE(at(7, 56)) << "a card's left edge away from its corners";
    EXPECT_TRUE(at(190, 6.5)) << "its top edge";
    EXPECT_FALSE(at(3, 50)) << "beside a card";
    EXPECT_FALSE(at(190, 111)) << "the gap between two cards";
    EXPECT_FALSE(at(6.5, 6.5)) << "outside a rounded corner";
    EXPECT_FALSE(at(373.5, 215.5)) << "outside the last corner";
    EXPECT_TRUE(at(12, 12)) << "inside a rounded corner";
    EXPECT_FALSE(at(190, 250)) << "below the cards";
  }
}

// At a text scale such as 1.25 a card's edge falls inside a pixel; the page draws the card from
// the nearest pixel edge (at 7.5, from the pixel at 8), and the pixels it leaves clear show black
// without a compositor: the window takes the same pixels as the page, never one more.
TEST(CardRegion, EdgesFallWhereThePageDrawsThem) {
  struct Case {
    const char* what;
    CardBox card;
    double scale;
    int left, top, right, bottom;  // the first and last pixels the window keeps, each way
  };
  const Case cases[] = {
      {"at 1.25 every edge on a half pixel", {6, 6, 368, 100, 18}, 1.25, 8, 8, 467, 132},
      {"at 1.5", {6, 102.5, 368, 106.25, 18}, 1.5, 9, 154, 560, 312},
      {"at 1.25, edges off the half", {6.3, 218.7, 367.5, 105.9, 18}, 1.25, 8, 273, 466, 405},
      {"at 1: whole pixels", {6, 6, 368, 100, 18}, 1.0, 6, 6, 373, 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rects = card_pixels({c.card}, c.scale);
    const int middle_x = (c.left + c.right) / 2;
    const int middle_y = (c.top + c.bottom) / 2;
    EXPECT_TRUE(covered(rects, c.left, middle_y));
    EXPECT_FALSE(covered(rects, c.left - 1, middle_y));
    EXPECT_TRUE(covered(rects, c.right, middle_y));
    EXPECT_FALSE(covered(rects, c.right + 1, middle_y));
    EXPECT_TRUE(covered(rects, middle_x, c.top));
    EXPECT_FALSE(covered(rects, middle_x, c.top - 1));
    EXPECT_TRUE(covered(rects, middle_x, c.bottom));
    EXPECT_FALSE(covered(rects, middle_x, c.bottom + 1));
  }
}

// The page as WebKit lays it out at a text scale: its lengths in the view's pixels on a grid of
// 1/64, each box drawn from its nearest pixel edges, a half upwards; the report is that divided by
// the scale, in single precision, with the page's width unrounded. At every text scale, and with
// edges on a half pixel or a step beside one, the window keeps exactly the pixels the page draws.
TEST(CardRegion, EdgesAgreeWithThePageAtEveryTextScale) {
  const auto drawn = [](double px) { return static_cast<int>(std::floor(px + 0.5)); };
  std::vector<double> scales{1.33, 1.1, 1.17, 1.66};
  for (int step = 0; step <= 20; ++step) scales.push_back(1.0 + step * 0.05);
  for (double scale : scales) {
    for (double fraction : {0.0, 1 / 64.0, 31 / 64.0, 0.5, 33 / 64.0, 63 / 64.0}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", fraction " + std::to_string(fraction));
      const double window = std::lround(380 * scale);
      const double left = 7 + fraction;
      const double right = window - 8 + fraction;
      const double top = std::floor(100 * scale) + fraction;
      const double bottom = top + std::floor(140 * scale);
      const auto report = [scale](double px) { return static_cast<double>(static_cast<float>(px / scale)); };
      const CardBox card{report(left), report(top), report(right - left), report(bottom - top), 18};
      const auto rects = card_pixels({card}, window / report(window));
      const int middle_x = (drawn(left) + drawn(right)) / 2;
      const int middle_y = (drawn(top) + drawn(bottom)) / 2;
      EXPECT_TRUE(covered(rects, drawn(left), middle_y));
      EXPECT_FALSE(covered(rects, drawn(left) - 1, middle_y));
      EXPECT_TRUE(covered(rects, drawn(right) - 1, middle_y));
      EXPECT_FALSE(covered(rects, drawn(right), middle_y)) << "a pixel the page leaves clear, black on screen";
      EXPECT_TRUE(covered(rects, middle_x, drawn(top)));
      EXPECT_FALSE(covered(rects, middle_x, drawn(top) - 1));
      EXPECT_TRUE(covered(rects, middle_x, drawn(bottom) - 1));
      EXPECT_FALSE(covered(rects, middle_x, drawn(bottom)));
    }
  }
}

TEST(CardRegion, NothingToCover) {
  EXPECT_TRUE(card_pixels({}, 1.0).empty());
  EXPECT_TRUE(card_pixels({{0, 0, 0, 50, 0}}, 1.0).empty());
  EXPECT_TRUE(card_pixels({{0, 0, 50, 50, 0}}, 0.0).empty());
  // A radius larger than the card makes a round card, not a crossed one.
  auto round = card_pixels({{0, 0, 20, 20, 100}}, 1.0);
  EXPECT_TRUE(covered(round, 10, 10));
  EXPECT_FALSE(covered(round, 0, 0));
  EXPECT_FALSE(covered(round, 19, 19));
}

}  // namespace
}  // namespace pelmoran::host
