// Small helpers the generated pictures share: a seeded random source, number formatting
// and the few SVG pieces that every scene uses.
import crypto from 'node:crypto';

// The same seed always gives the same picture, so cached copies never disagree.
export function seededRandom(seed) {
  let a = crypto.createHash('sha256').update(String(seed)).digest().readUInt32LE(0);
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function hashHue(seed) {
  return crypto.createHash('sha256').update(String(seed)).digest().readUInt16LE(0) % 360;
}

// One decimal is plenty for pictures and keeps the files small.
export const f = (v) => String(Math.round(v * 10) / 10);

export const points = (list) => list.map(([x, y]) => `${f(x)},${f(y)}`).join(' ');

export function svgDocument(w, h, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>`;
}

// A nested picture drawn in its own coordinates and fitted into a box.
export function placed(x, y, w, h, viewW, viewH, body, fit = 'xMidYMid slice') {
  return `<svg x="${f(x)}" y="${f(y)}" width="${f(w)}" height="${f(h)}" viewBox="0 0 ${viewW} ${viewH}" preserveAspectRatio="${fit}">${body}</svg>`;
}

export function linear(id, stops, { x1 = 0, y1 = 0, x2 = 0, y2 = 1 } = {}) {
  return `<linearGradient id="${id}" x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}">${stopsOf(stops)}</linearGradient>`;
}

export function radial(id, stops, { cx = 0.5, cy = 0.5, r = 0.5 } = {}) {
  return `<radialGradient id="${id}" cx="${cx}" cy="${cy}" r="${r}">${stopsOf(stops)}</radialGradient>`;
}

function stopsOf(stops) {
  return stops
    .map(
      ([offset, color, opacity = 1]) =>
        `<stop offset="${offset}" stop-color="${color}"${opacity === 1 ? '' : ` stop-opacity="${opacity}"`}/>`,
    )
    .join('');
}

export function blur(id, amount) {
  return `<filter id="${id}" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="${amount}"/></filter>`;
}

// A regular polygon or a star (two radii alternating) around a centre.
export function ring(cx, cy, count, outer, inner = outer, turn = -Math.PI / 2) {
  const out = [];
  const steps = inner === outer ? count : count * 2;
  for (let i = 0; i < steps; i++) {
    const r = i % 2 && inner !== outer ? inner : outer;
    const a = turn + (i * 2 * Math.PI) / steps;
    out.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return points(out);
}

export function starField(rand, w, h, count, { color = '#ffffff', maxR = 1.6, top = 0, bottom = h } = {}) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const r = 0.4 + rand() * maxR;
    out += `<circle cx="${f(rand() * w)}" cy="${f(top + rand() * (bottom - top))}" r="${f(r)}" fill="${color}" opacity="${f(0.25 + rand() * 0.7)}"/>`;
  }
  return out;
}
