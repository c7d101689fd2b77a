// What the two memory benchmarks share: the screens of one round and the slope of their samples.

// One round's screens, as a player walks them: bob's conversation among them.
export function loopScreens(firstGameSlug, bobId) {
  return [
    "#/",
    "#/library",
    `#/games/${firstGameSlug}`,
    "#/friends",
    "#/messages",
    `#/messages/${bobId}`,
    "#/news",
    "#/streams",
    "#/market",
    "#/market/my",
    "#/inventory",
    "#/wallet",
    "#/trades",
    "#/u/bob",
  ];
}

// Least-squares slope of (minutes, MB) points, in MB per hour.
export function slopePerHour(points) {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p[0], 0) / n;
  const my = points.reduce((s, p) => s + p[1], 0) / n;
  const sxy = points.reduce((s, p) => s + (p[0] - mx) * (p[1] - my), 0);
  const sxx = points.reduce((s, p) => s + (p[0] - mx) ** 2, 0);
  return sxx === 0 ? 0 : (sxy / sxx) * 60;
}
