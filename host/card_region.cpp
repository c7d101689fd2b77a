#include "host/card_region.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelmoran::host {
namespace {

constexpr std::size_t kMostCards = 16;
constexpr double kMostPixels = 32768;  // beyond any screen
constexpr double kLayoutGrid = 64;     // the page's layout steps in a pixel

bool in_range(const nlohmann::json& v, double low) {
  if (!v.is_number()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && d >= low && d <= kMostPixels;
}

}  // namespace

std::optional<CardLayout> read_card_layout(std::string_view json) {
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto width = doc.find("width");
  auto cards = doc.find("cards");
  if (width == doc.end() || cards == doc.end() || !in_range(*width, 0) || !cards->is_array()) return std::nullopt;
  if (cards->size() > kMostCards) return std::nullopt;
  CardLayout layout{width->get<double>(), {}};
  if (layout.page_width <= 0) return std::nullopt;
  for (const auto& card : *cards) {
    if (!card.is_array() || card.size() != 5) return std::nullopt;
    if (!in_range(card[0], -kMostPixels) || !in_range(card[1], -kMostPixels)) return std::nullopt;
    for (std::size_t i = 2; i < 5; ++i) {
      if (!in_range(card[i], 0)) return std::nullopt;
    }
    layout.cards.push_back(CardBox{card[0].get<double>(), card[1].get<double>(), card[2].get<double>(),
                                   card[3].get<double>(), card[4].get<double>()});
  }
  layout.held = layout.cards.size();
  if (auto held = doc.find("held"); held != doc.end()) {
    if (!held->is_number_unsigned() || held->get<std::uint64_t>() > kMostCards) return std::nullopt;
    layout.held = static_cast<std::size_t>(held->get<std::uint64_t>());
  }
  return layout;
}

std::vector<PixelRect> card_pixels(const std::vector<CardBox>& cards, double logical_per_css) {
  std::vector<PixelRect> out;
  if (!std::isfinite(logical_per_css) || logical_per_css <= 0) return out;
  // The page lays its boxes out on a grid of 1/64 of its pixels, snaps each edge of a card's box
  // to the nearest pixel edge, a half upwards, and leaves the pixels beyond it clear. The report
  // (single-precision CSS pixels) is brought back to that grid first: its rounding noise would
  // move an edge that lies on a half.
  const auto edge = [logical_per_css](double css) {
    const double on_grid = std::round(css * logical_per_css * kLayoutGrid) / kLayoutGrid;
    return static_cast<int>(std::floor(on_grid + 0.5));
  };
  for (const auto& card : cards) {
    const int left = edge(card.x);
    const int top = edge(card.y);
    const int right = edge(card.x + card.width);
    const int bottom = edge(card.y + card.height);
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0) continue;
    const double radius = std::min({card.radius * logical_per_css, width / 2.0, height / 2.0});
    // The corners, a row at a time: a pixel counts where the circle covers its middle.
    const int rows = static_cast<int>(std::ceil(radius));
    for (int row = 0; row < rows; ++row) {
      const double dy = radius - (row + 0.5);
      const double inset_exact = dy > 0 ? radius - std::sqrt(std::max(0.0, radius * radius - dy * dy)) : 0;
      const int inset = static_cast<int>(std::lround(inset_exact));
      const int row_width = width - 2 * inset;
      if (row_width <= 0) continue;
      out.push_back({left + inset, top + row, row_width, 1});
      out.push_back({left + inset, bottom - 1 - row, row_width, 1});
    }
    if (height - 2 * rows > 0) out.push_back({left, top + rows, width, height - 2 * rows});
  }
  return out;
}

}  // namespace pelmoran::host
