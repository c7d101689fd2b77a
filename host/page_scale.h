#pragma once
// The pages are laid out in CSS pixels of the window's own scale (GDK_SCALE): WebKit also zooms a
// whole page by the screen's font resolution against 96 dpi, which GDK_DPI_SCALE sets (a common
// HiDPI setting pairs GDK_SCALE=2 with GDK_DPI_SCALE=0.5, and the launcher came out at half size
// with wrapped labels). The view's zoom cancels a factor below 1, now and whenever the resolution
// changes; a resolution above 96 dpi still enlarges the page, as the player asked of the desktop.
typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

// The zoom that cancels a font resolution of `dpi` below 96 (1 when it is unknown or not positive).
double zoom_for_font_resolution(double dpi);

void keep_page_at_window_scale(WebKitWebView* view);

}  // namespace pelmoran::host
