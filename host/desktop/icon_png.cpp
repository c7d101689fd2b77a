// pelmoran-icon-png SIZE FILE: writes the launcher's mark, SIZE pixels square, as a PNG file (the
// installed icons; the window and the tray draw the same mark).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/app_config.h"

int main(int argc, char** argv) {
  const long size = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (size < 1 || size > 1024) {
    std::fprintf(stderr, "usage: pelmoran-icon-png SIZE FILE (SIZE 1 to 1024)\n");
    return 2;
  }
  const auto image = pelmoran::config::launcher_mark(static_cast<std::uint32_t>(size));
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                               static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, argv[2], "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "pelmoran-icon-png: %s: %s\n", argv[2], error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}
