// The live-streaming service's embedded player; the page's security policy allows it as a frame.
export const STREAM_PLAYER_ORIGIN = "https://player.pelmoran-streams.net";

// The host of the desktop shell's asset scheme (pelmoran-app://localhost), for a page address without one.
export const SHELL_PAGE_HOST = "localhost";

// A platform on loopback is the local development platform: its channels are its own, and so is
// the player they play in (a development build lets it into the frame).
function localPlatformPlayer(platform: string): string | null {
  let url: URL;
  try {
    url = new URL(platform);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" || (url.hostname !== "127.0.0.1" && url.hostname !== "localhost")) return null;
  return `${platform.replace(/\/+$/, "")}/streams/player/`;
}

/**
 * The player's address for one channel of the platform at `platform` (the API client's base
 * address); `parent` must name the host that embeds it.
 */
export function streamPlayerUrl(
  channel: string,
  { platform = "", pageHost = window.location.hostname }: { platform?: string; pageHost?: string } = {},
): string {
  const params = new URLSearchParams({ channel, parent: pageHost || SHELL_PAGE_HOST, autoplay: "true" });
  return `${localPlatformPlayer(platform) ?? `${STREAM_PLAYER_ORIGIN}/`}?${params.toString()}`;
}
