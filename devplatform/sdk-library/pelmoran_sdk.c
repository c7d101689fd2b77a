/* The local platform's native SDK library for Linux. It tells a game which SDK runtime release
 * it came from: the platform writes each release's version into the slot below (after the
 * marker, NUL-terminated) when it publishes the release, so one build serves every version. */
#define PELMORAN_SDK_EXPORT __attribute__((visibility("default")))

/* Marker (32 bytes) and the version text; the size is shared with the platform's stamping code. */
static const char version_slot[96] = "PELMORAN-SDK-RUNTIME-VERSION-->:unstamped";

PELMORAN_SDK_EXPORT const char* pelmoran_sdk_runtime_version(void) { return version_slot + 32; }
