// Starts a program and reports when the X screen first shows at least <pixels> pixels of one
// colour (within a tolerance per channel): the time from exec to a screen being painted.
// Prints "pid <pid>" at once, then "painted_ms <ms>" (or "painted_ms timeout"), and leaves the
// program running for the caller to measure and end.
//
//   pelmoran-paint-timer <rrggbb> <tolerance> <pixels> <timeout s> -- <program> [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

long count_near(XImage* image, int r, int g, int b, int tolerance) {
  long count = 0;
  const bool direct = image->bits_per_pixel == 32;  // the usual 24-bit screen: read the rows as they are
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = direct ? row[x] : XGetPixel(image, x, y);
      const int pr = int((p >> 16) & 0xff), pg = int((p >> 8) & 0xff), pb = int(p & 0xff);
      if (std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance) ++count;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
    std::fprintf(stderr, "usage: %s <rrggbb> <tolerance> <pixels> <timeout s> -- <program> [args...]\n", argv[0]);
    return 2;
  }
  const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
  const int r = int((rgb >> 16) & 0xff), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
  const int tolerance = std::atoi(argv[2]);
  const long wanted = std::atol(argv[3]);
  const auto timeout = std::chrono::seconds(std::atoi(argv[4]));

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "paint-timer: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[6], nullptr, nullptr, argv + 6, environ) != 0) {
    std::perror("paint-timer: spawn");
    return 1;
  }
  std::printf("pid %d\n", int(pid));
  std::fflush(stdout);

  while (std::chrono::steady_clock::now() - start < timeout) {
    XImage* image =
        XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    const long found = image ? count_near(image, r, g, b, tolerance) : 0;
    if (image) XDestroyImage(image);
    if (found >= wanted) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      std::printf("painted_ms %lld\n", static_cast<long long>(ms.count()));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("painted_ms timeout\n");
  return 0;
}
