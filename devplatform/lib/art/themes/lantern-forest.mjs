// A night forest with fireflies; the emblem is a glowing lantern with a moth.
import { blur, f, linear, points, radial, starField } from '../svg.mjs';

function pine(x, base, height, width) {
  const tiers = 4;
  const top = base - height;
  const right = [];
  for (let i = 1; i <= tiers; i++) {
    const y = top + (height * 0.86 * i) / tiers;
    const half = (width / 2) * (0.3 + (0.7 * i) / tiers);
    right.push([x + half, y]);
    if (i < tiers) right.push([x + half * 0.42, y]);
  }
  const trunk = width * 0.06;
  right.push([x + trunk, top + height * 0.86], [x + trunk, base]);
  const left = right.map(([px, py]) => [2 * x - px, py]).reverse();
  return `<polygon points="${points([[x, top], ...right, ...left])}"/>`;
}

function treeRow(rand, w, base, minH, maxH, spacing, fill, opacity) {
  let out = `<g fill="${fill}" opacity="${opacity}">`;
  for (let x = -spacing * rand(); x < w + spacing; x += spacing * (0.6 + rand() * 0.7)) {
    const height = minH + rand() * (maxH - minH);
    out += pine(x, base + rand() * spacing * 0.2, height, height * (0.42 + rand() * 0.12));
  }
  return `${out}<rect x="0" y="${f(base)}" width="${w}" height="${f(maxH)}"/></g>`;
}

export const lanternForest = {
  base: ['#123049', '#07131d'],
  accent: '#ffc857',

  backdrop(w, h, rand, id) {
    const m = Math.min(w, h);
    const moonX = w * (0.12 + rand() * 0.23);
    const moonY = h * (0.14 + rand() * 0.08);
    let fireflies = '';
    const count = Math.round((w * h) / 90000) + 5;
    for (let i = 0; i < count; i++) {
      const x = rand() * w;
      const y = h * (0.5 + rand() * 0.4);
      const r = m * (0.003 + rand() * 0.004);
      fireflies +=
        `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r * 5)}" fill="#ffcf5a" opacity="0.3" filter="url(#${id}-soft)"/>` +
        `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}" fill="#fff4c4" opacity="0.9"/>`;
    }
    return (
      `<defs>${linear(`${id}-sky`, [
        [0, '#081422'],
        [0.55, '#123049'],
        [1, '#1d4652'],
      ])}` +
      `${radial(`${id}-moon`, [
        [0, '#fff3d6', 0.55],
        [1, '#fff3d6', 0],
      ])}` +
      `${linear(`${id}-mist`, [
        [0, '#a8d8d0', 0],
        [0.5, '#a8d8d0', 0.12],
        [1, '#a8d8d0', 0],
      ])}` +
      `${blur(`${id}-soft`, m * 0.006)}</defs>` +
      `<rect width="${w}" height="${h}" fill="url(#${id}-sky)"/>` +
      starField(rand, w, h, Math.round((w * h) / 9000), { top: 0, bottom: h * 0.45, maxR: m * 0.002 + 0.6 }) +
      `<circle cx="${f(moonX)}" cy="${f(moonY)}" r="${f(m * 0.22)}" fill="url(#${id}-moon)"/>` +
      `<circle cx="${f(moonX)}" cy="${f(moonY)}" r="${f(m * 0.055)}" fill="#f6ead0"/>` +
      treeRow(rand, w, h * 0.7, h * 0.28, h * 0.42, m * 0.09, '#16394b', 0.9) +
      `<rect y="${f(h * 0.55)}" width="${w}" height="${f(h * 0.2)}" fill="url(#${id}-mist)"/>` +
      treeRow(rand, w, h * 0.84, h * 0.32, h * 0.5, m * 0.12, '#0c2130', 1) +
      treeRow(rand, w, h * 1.02, h * 0.36, h * 0.62, m * 0.17, '#050d14', 1) +
      fireflies
    );
  },

  emblem(cx, cy, size, id) {
    const u = size / 100;
    const x = (dx) => f(cx + dx * u);
    const y = (dy) => f(cy + dy * u);
    const metal = '#d9b77a';
    const dark = '#3a2a1c';
    const wing = (dx, dy, rx, ry, angle) =>
      `<ellipse cx="${x(dx)}" cy="${y(dy)}" rx="${f(rx * u)}" ry="${f(ry * u)}" transform="rotate(${angle} ${x(dx)} ${y(dy)})"/>`;
    return (
      `<defs>${radial(`${id}-glow`, [
        [0, '#ffc857', 0.6],
        [0.45, '#ff9f3a', 0.22],
        [1, '#ff9f3a', 0],
      ])}` +
      `${radial(
        `${id}-glass`,
        [
          [0, '#fffbe6'],
          [0.45, '#ffd77a'],
          [1, '#e0701e'],
        ],
        { cy: 0.55, r: 0.7 },
      )}</defs>` +
      `<circle cx="${x(0)}" cy="${y(-4)}" r="${f(58 * u)}" fill="url(#${id}-glow)"/>` +
      `<circle cx="${x(0)}" cy="${y(-45)}" r="${f(5 * u)}" fill="none" stroke="${metal}" stroke-width="${f(2.4 * u)}"/>` +
      `<polygon points="${points([
        [cx - 10 * u, cy - 40 * u],
        [cx + 10 * u, cy - 40 * u],
        [cx + 21 * u, cy - 29 * u],
        [cx - 21 * u, cy - 29 * u],
      ])}" fill="${dark}" stroke="${metal}" stroke-width="${f(2 * u)}" stroke-linejoin="round"/>` +
      `<rect x="${x(-17)}" y="${y(-29)}" width="${f(34 * u)}" height="${f(45 * u)}" rx="${f(6 * u)}" fill="url(#${id}-glass)" stroke="${metal}" stroke-width="${f(2.4 * u)}"/>` +
      `<path d="M${x(-6)} ${y(-29)}V${y(16)}M${x(6)} ${y(-29)}V${y(16)}" stroke="${dark}" stroke-width="${f(1.8 * u)}" opacity="0.55"/>` +
      `<ellipse cx="${x(0)}" cy="${y(-3)}" rx="${f(5 * u)}" ry="${f(9 * u)}" fill="#fffdf0"/>` +
      `<polygon points="${points([
        [cx - 21 * u, cy + 16 * u],
        [cx + 21 * u, cy + 16 * u],
        [cx + 14 * u, cy + 25 * u],
        [cx - 14 * u, cy + 25 * u],
      ])}" fill="${dark}" stroke="${metal}" stroke-width="${f(2 * u)}" stroke-linejoin="round"/>` +
      `<g transform="rotate(18 ${x(32)} ${y(-30)})">` +
      `<g fill="#efe2c6" opacity="0.95">${wing(24, -36, 11, 7, -35)}${wing(40, -36, 11, 7, 35)}</g>` +
      `<g fill="#cdb48c">${wing(26, -25, 7, 5, 30)}${wing(38, -25, 7, 5, -30)}</g>` +
      `<circle cx="${x(22)}" cy="${y(-37)}" r="${f(2.2 * u)}" fill="#8a6a44"/><circle cx="${x(42)}" cy="${y(-37)}" r="${f(2.2 * u)}" fill="#8a6a44"/>` +
      `<ellipse cx="${x(32)}" cy="${y(-30)}" rx="${f(2.6 * u)}" ry="${f(9 * u)}" fill="#5b4330"/>` +
      `<path d="M${x(31)} ${y(-38)}q${f(-3 * u)} ${f(-6 * u)} ${f(-7 * u)} ${f(-8 * u)}M${x(33)} ${y(-38)}q${f(3 * u)} ${f(-6 * u)} ${f(7 * u)} ${f(-8 * u)}" fill="none" stroke="#5b4330" stroke-width="${f(1.2 * u)}" stroke-linecap="round"/>` +
      '</g>'
    );
  },
};
