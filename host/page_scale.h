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

// How many logical pixels a CSS pixel takes at a font resolution of `dpi`: never below 1, at
// most `most` (itself never below 1); 1 when the resolution is unknown or not positive.
double text_scale(double dpi, double most = kNoLimit);

// The view's zoom that brings WebKit's own zoom by `dpi` to that text scale.
double zoom_for_font_resolution(double dpi, double most = kNoLimit);

// The text scale of the screen's current font resolution.
double screen_text_scale(GdkScreen* screen, double most = kNoLimit);

// Keeps the view's page at the text scale, at most `most`, as the resolution changes.
void keep_page_at_window_scale(WebKitWebView* view, double most = kNoLimit);

}  // namespace pelmoran::host
