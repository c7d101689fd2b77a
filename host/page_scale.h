#pragma once
// The pages are laid out in CSS pixels of the window's own scale (GDK_SCALE): WebKit also zooms a
// whole page by the screen's font resolution against 96 dpi, which GDK_DPI_SCALE sets (a common
// HiDPI setting pairs GDK_SCALE=2 with GDK_DPI_SCALE=0.5, and the launcher came out at half size
// with wrapped labels). The view's zoom cancels a factor below 1, now and whenever the resolution
// changes; a resolution above 96 dpi still enlarges the page, as the player asked of the desktop,
// and the windows grow with it (the text scale), so that a page laid out for a window's size in
// CSS pixels still has that many.
#include <limits>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkScreen GdkScreen;

namespace pelmoran::host {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// A page is never zoomed below this, however small its window.
inline constexpr double kLeastTextScale = 0.5;

// How many logical pixels a CSS pixel takes at a font resolution of `dpi`: 1 at 96 dpi or below,
// or when the resolution is unknown or not positive; at most `most`, which may hold it below 1 (a
// window smaller than its page's least size), never below kLeastTextScale.
double text_scale(double dpi, double most = kNoLimit);

// The view's zoom that brings WebKit's own zoom by `dpi` to that text scale.
double zoom_for_font_resolution(double dpi, double most = kNoLimit);

// The text scale of the screen's current font resolution.
double screen_text_scale(GdkScreen* screen, double most = kNoLimit);

// Keeps the view's page at the text scale, at most `most`, as the resolution changes. With a least
// size (CSS pixels), also at most what keeps the page that large in the view as it is now: a
// window that the desktop makes smaller than that shows the page smaller, not squeezed.
void keep_page_at_window_scale(WebKitWebView* view, double most = kNoLimit, double least_width = 0,
                               double least_height = 0);

}  // namespace pelmoran::host
