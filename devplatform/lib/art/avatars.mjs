// Avatars: a head-and-shoulders figure on colours taken from the player's id.
import { linear, seededRandom, svgDocument } from './svg.mjs';

export function avatarPicture(seed) {
  const rand = seededRandom(`avatar/${seed}`);
  const hue = Math.floor(rand() * 360);
  const other = (hue + 60 + Math.floor(rand() * 120)) % 360;
  return svgDocument(
    128,
    128,
    `<defs>${linear(
      'bg',
      [
        [0, `hsl(${hue},65%,52%)`],
        [1, `hsl(${other},60%,28%)`],
      ],
      { x2: 1, y2: 1 },
    )}</defs>` +
      '<rect width="128" height="128" fill="url(#bg)"/>' +
      `<circle cx="${28 + rand() * 72}" cy="${18 + rand() * 30}" r="${30 + rand() * 20}" fill="#fff" opacity="0.08"/>` +
      '<circle cx="64" cy="52" r="22" fill="#fff" fill-opacity="0.88"/>' +
      '<path d="M24 128C24 100 42 84 64 84S104 100 104 128Z" fill="#fff" fill-opacity="0.88"/>',
  );
}
