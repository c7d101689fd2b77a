#include "host/web_memory.h"

#include <webkit2/webkit2.h>

namespace pelmoran::host {
namespace {

// The main window's page needs about 100 MB. Left alone it keeps growing as the player moves through
// its screens, with memory WebKit keeps for reuse and gives back only when it releases under
// pressure, so the thresholds sit just above what the page needs.
constexpr guint kLimitMb = 500;
// Above 125 MB the caches that are cheap to rebuild go (fonts, styles, glyphs), every poll.
constexpr double kConservative = 0.25;
// Above 150 MB compiled code and the resource cache go too, then a collection. Every 30 s while
// above, even at rest, where each costs about 50 ms of one core.
constexpr double kStrict = 0.3;
// The process is never killed for its size: that would blank the window.
constexpr double kNeverKill = 0;

}  // namespace

WebKitMemoryPressureSettings* new_web_memory_pressure() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservative);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrict);
  webkit_memory_pressure_settings_set_kill_threshold(settings, kNeverKill);
  return settings;
}

}  // namespace pelmoran::host
