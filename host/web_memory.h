#pragma once
// How much the launcher's web processes may hold before WebKit gives back what it keeps for reuse.
typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

namespace pelmoran::host {

// New settings for the web context (free with webkit_memory_pressure_settings_free). WebKit's own
// thresholds are sized for a browser: it releases nothing below a gigabyte, so a launcher left open
// for a day kept every cache its pages ever filled, beside the games it starts.
WebKitMemoryPressureSettings* new_web_memory_pressure();

}  // namespace pelmoran::host
