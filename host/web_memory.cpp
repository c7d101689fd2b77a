#include "host/web_memory.h"

#include <webkit2/webkit2.h>

namespace pelmoran::host {
namespace {

// The main window's page holds 110-150 MB after a collection and up to about 200 MB between
// collections while the player moves through its screens.
constexpr guint kLimitMb = 500;
// Above 150 MB the caches that are cheap to rebuild go (fonts, styles, glyphs), every poll.
constexpr double kConservative = 0.3;
// Above 200 MB compiled code and the resource cache go too, then a collection.
constexpr double kStrict = 0.4;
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
