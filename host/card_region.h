#pragma once
// Where the notification page draws its cards, as the page reports it, and the pixels of the
// window that show them. Without a compositing manager a transparent window shows black where
// it draws nothing: there the window is cut down to its cards.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pelmoran::host {

// One card's box in CSS pixels of the page, with the radius of its rounded corners.
struct CardBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;
};

struct CardLayout {
  double page_width = 0;  // CSS pixels across the page
  std::vector<CardBox> cards;
  std::size_t held = 0;  // the cards the page keeps, drawn or arriving, not those leaving
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The page's report: {"width": <CSS px, unrounded>, "cards": [[x, y, width, height, radius], ...],
// "held": <count>}; without "held", the cards drawn are those kept. Nothing for a report that is
// not of that form, has a number out of any window's range, or more cards than a page ever shows.
std::optional<CardLayout> read_card_layout(std::string_view json);

// The rectangles, in the window's logical pixels, that together cover the cards as the page draws
// them, each edge at the nearest pixel edge, with their rounded corners cut: `logical_per_css` is
// the window's width over the page's, which the page reports unrounded (its innerWidth is rounded
// to a whole CSS pixel, and at a text scale such as 1.33 that moves a card's far edge a pixel).
std::vector<PixelRect> card_pixels(const std::vector<CardBox>& cards, double logical_per_css);

}  // namespace pelmoran::host
