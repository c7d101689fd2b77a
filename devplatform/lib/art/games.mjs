// Pictures of a game in every frame the pages use: the theme's scene with its emblem placed
// where the page's own text does not cover it.
import { linear, radial, ring, seededRandom, svgDocument } from './svg.mjs';

// Emblem centre and size as fractions of the frame (size of the shorter side).
const LAYOUTS = {
  cover: { w: 600, h: 800, at: [0.5, 0.4, 0.5] },
  hero: { w: 1600, h: 600, at: [0.68, 0.5, 0.6] },
  news: { w: 1200, h: 630, at: [0.5, 0.5, 0.52] },
  stream: { w: 640, h: 360, at: [0.5, 0.5, 0.56] },
  shot: { w: 1280, h: 720 },
};

const SHOT_SPOTS = [
  [0.3, 0.55, 0.36],
  [0.5, 0.45, 0.3],
  [0.72, 0.5, 0.42],
];

export function scenePicture(kind, theme, seed, variant = 0) {
  const { w, h, at } = LAYOUTS[kind];
  const [x, y, s] = at ?? SHOT_SPOTS[Math.abs(variant) % SHOT_SPOTS.length];
  const m = Math.min(w, h);
  const body = theme.backdrop(w, h, seededRandom(`${seed}/${variant}`), 'bg') + theme.emblem(w * x, h * y, m * s, 'em');
  return svgDocument(w, h, body);
}

function tile(size, theme) {
  return (
    `<defs>${linear(
      'base',
      [
        [0, theme.base[0]],
        [1, theme.base[1]],
      ],
      { x2: 1, y2: 1 },
    )}</defs>` + `<rect width="${size}" height="${size}" fill="url(#base)"/>`
  );
}

export function gameIcon(theme) {
  return svgDocument(128, 128, tile(128, theme) + theme.emblem(64, 66, 112, 'em'));
}

// Achievement badges of one game share its colours; the number of star points tells them apart.
export function achievementIcon(theme, key) {
  const rand = seededRandom(`achievement/${key}`);
  const spikes = 5 + Math.floor(rand() * 4);
  const accent = theme.accent;
  return svgDocument(
    128,
    128,
    tile(128, theme) +
      `<defs>${radial('glow', [
        [0, accent, 0.5],
        [1, accent, 0],
      ])}</defs>` +
      '<circle cx="64" cy="64" r="60" fill="url(#glow)"/>' +
      `<circle cx="64" cy="64" r="40" fill="none" stroke="${accent}" stroke-width="5"/>` +
      `<circle cx="64" cy="64" r="33" fill="#ffffff" fill-opacity="0.08"/>` +
      `<polygon points="${ring(64, 64, spikes, 26, 11)}" fill="${accent}" stroke="#fff" stroke-opacity="0.7" stroke-width="2" stroke-linejoin="round"/>` +
      '<circle cx="64" cy="64" r="5" fill="#fff" fill-opacity="0.85"/>',
  );
}
