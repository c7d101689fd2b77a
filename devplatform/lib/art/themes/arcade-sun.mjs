// A retro sunset over a neon grid; the emblem is a play mark in a hexagon.
import { f, linear, points, radial, ring, starField } from '../svg.mjs';

export const arcadeSun = {
  base: ['#5a2150', '#150c1e'],
  accent: '#ff9447',

  backdrop(w, h, rand, id) {
    const m = Math.min(w, h);
    const horizon = h * 0.64;
    const sunR = m * 0.34;
    const sunX = w * (0.3 + rand() * 0.4);
    const sunY = horizon - sunR * 0.3;
    let stripes = '';
    for (let i = 0; i < 6; i++) {
      const y = sunY + sunR * (0.05 + i * 0.16);
      stripes += `<rect x="${f(sunX - sunR)}" y="${f(y)}" width="${f(sunR * 2)}" height="${f(sunR * (0.025 + i * 0.018))}" fill="#000"/>`;
    }
    let grid = '';
    for (let i = 1; i <= 9; i++) {
      const y = horizon + (h - horizon) * (i / 9) ** 2;
      grid += `M0 ${f(y)}H${w}`;
    }
    const vx = w * 0.5;
    for (let i = -14; i <= 14; i++) {
      const x = vx + i * w * 0.09;
      grid += `M${f(vx + (x - vx) * 0.08)} ${f(horizon)}L${f(vx + (x - vx) * 1.6)} ${f(h)}`;
    }
    const ridge = [[0, horizon]];
    for (let x = 0; x <= w; x += m * 0.12) ridge.push([x, horizon - m * (0.02 + rand() * 0.09)]);
    ridge.push([w, horizon]);
    return (
      `<defs>${linear(`${id}-sky`, [
        [0, '#140b24'],
        [0.6, '#46174f'],
        [1, '#7a2a56'],
      ])}` +
      `${linear(`${id}-sun`, [
        [0, '#ffe08a'],
        [0.5, '#ff8a47'],
        [1, '#ff3d7f'],
      ])}` +
      `${linear(`${id}-floor`, [
        [0, '#2a0f33'],
        [1, '#0c0714'],
      ])}` +
      `${radial(`${id}-haze`, [
        [0, '#ff6a8a', 0.45],
        [1, '#ff6a8a', 0],
      ])}` +
      `<mask id="${id}-cut"><rect width="${w}" height="${h}" fill="#fff"/>${stripes}</mask></defs>` +
      `<rect width="${w}" height="${h}" fill="url(#${id}-sky)"/>` +
      starField(rand, w, horizon, Math.round((w * h) / 7000), { bottom: horizon * 0.7, maxR: m * 0.002 + 0.5 }) +
      `<ellipse cx="${f(sunX)}" cy="${f(horizon)}" rx="${f(sunR * 2.4)}" ry="${f(sunR * 1.1)}" fill="url(#${id}-haze)"/>` +
      `<circle cx="${f(sunX)}" cy="${f(sunY)}" r="${f(sunR)}" fill="url(#${id}-sun)" mask="url(#${id}-cut)"/>` +
      `<polygon points="${points(ridge)}" fill="#24103a"/>` +
      `<rect y="${f(horizon)}" width="${w}" height="${f(h - horizon)}" fill="url(#${id}-floor)"/>` +
      `<path d="${grid}" stroke="#c04dff" stroke-width="${f(Math.max(1, m * 0.003))}" opacity="0.6" fill="none"/>` +
      `<path d="M0 ${f(horizon)}H${w}" stroke="#ff8ad0" stroke-width="${f(Math.max(1, m * 0.004))}" opacity="0.8"/>`
    );
  },

  emblem(cx, cy, size, id) {
    const u = size / 100;
    const pixel = (dx, dy, s, color) =>
      `<rect x="${f(cx + dx * u)}" y="${f(cy + dy * u)}" width="${f(s * u)}" height="${f(s * u)}" fill="${color}"/>`;
    return (
      `<defs>${radial(`${id}-glow`, [
        [0, '#ff9447', 0.5],
        [1, '#ff9447', 0],
      ])}` +
      `${linear(`${id}-hex`, [
        [0, '#ffa95e'],
        [1, '#d9482a'],
      ])}</defs>` +
      `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(60 * u)}" fill="url(#${id}-glow)"/>` +
      `<polygon points="${ring(cx, cy, 6, 44 * u, 44 * u, 0)}" fill="url(#${id}-hex)" stroke="#ffd9b3" stroke-width="${f(3.4 * u)}" stroke-linejoin="round"/>` +
      `<polygon points="${ring(cx, cy, 6, 35 * u, 35 * u, 0)}" fill="none" stroke="#fff" stroke-opacity="0.35" stroke-width="${f(1.6 * u)}"/>` +
      `<polygon points="${points([
        [cx - 11 * u, cy - 17 * u],
        [cx + 19 * u, cy],
        [cx - 11 * u, cy + 17 * u],
      ])}" fill="#fff6ec" stroke="#fff6ec" stroke-width="${f(5 * u)}" stroke-linejoin="round"/>` +
      pixel(40, -46, 6, '#ffe08a') +
      pixel(48, -36, 4, '#7457ff') +
      pixel(-52, 30, 6, '#7457ff') +
      pixel(-44, 40, 4, '#ffe08a') +
      pixel(-50, -40, 3.5, '#ff8ad0') +
      pixel(46, 38, 3.5, '#ff8ad0')
    );
  },
};
