// The live-streaming service's embedded player; the page's security policy allows it as a frame.
export const STREAM_PLAYER_ORIGIN = "https://player.pelmoran-streams.net";

// The host of the desktop shell's asset scheme (pelmoran-app://localhost), for a page address without one.
export const SHELL_PAGE_HOST = "localhost";

/** The player's address for one channel; `parent` must name the host that embeds it. */
export function streamPlayerUrl(channel: string, pageHost: string = window.location.hostname): string {
  const params = new URLSearchParams({ channel, parent: pageHost || SHELL_PAGE_HOST, autoplay: "true" });
  return `${STREAM_PLAYER_ORIGIN}/?${params.toString()}`;
}
