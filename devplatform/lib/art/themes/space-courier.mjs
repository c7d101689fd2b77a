// Deep space with a ringed planet and a delivery route; the emblem is a parcel in orbit.
import { blur, f, linear, points, radial, starField } from '../svg.mjs';

export const spaceCourier = {
  base: ['#1a1552', '#060a1c'],
  accent: '#6fd3ff',

  backdrop(w, h, rand, id) {
    const m = Math.min(w, h);
    const blob = (cx, cy, rx, ry, color, opacity) =>
      `<ellipse cx="${f(cx)}" cy="${f(cy)}" rx="${f(rx)}" ry="${f(ry)}" fill="${color}" opacity="${opacity}" filter="url(#${id}-haze)"/>`;
    const px = w * (0.08 + rand() * 0.1);
    const py = h * (0.92 + rand() * 0.1);
    const pr = m * 0.55;
    const route = `M${f(-w * 0.05)} ${f(h * (0.6 + rand() * 0.3))}C${f(w * 0.3)} ${f(h * 0.2)} ${f(w * 0.6)} ${f(h * 0.9)} ${f(w * 1.05)} ${f(h * (0.1 + rand() * 0.3))}`;
    return (
      `<defs>${linear(
        `${id}-space`,
        [
          [0, '#050816'],
          [0.6, '#120f3a'],
          [1, '#0a2140'],
        ],
        { x2: 1, y2: 1 },
      )}` +
      `${radial(
        `${id}-planet`,
        [
          [0, '#3f8fd6'],
          [0.7, '#15386b'],
          [1, '#081531'],
        ],
        { cx: 0.65, cy: 0.3, r: 0.8 },
      )}` +
      `${blur(`${id}-haze`, m * 0.08)}</defs>` +
      `<rect width="${w}" height="${h}" fill="url(#${id}-space)"/>` +
      blob(w * 0.7, h * 0.3, w * 0.3, h * 0.25, '#7b4dff', 0.45) +
      blob(w * 0.35, h * 0.2, w * 0.22, h * 0.18, '#2ad1ff', 0.22) +
      blob(w * 0.9, h * 0.8, w * 0.2, h * 0.2, '#ff4da6', 0.2) +
      starField(rand, w, h, Math.round((w * h) / 2600), { maxR: m * 0.0025 + 0.5 }) +
      `<path d="${route}" fill="none" stroke="#6fd3ff" stroke-width="${f(m * 0.004)}" stroke-dasharray="${f(m * 0.02)} ${f(m * 0.016)}" opacity="0.45"/>` +
      `<circle cx="${f(px)}" cy="${f(py)}" r="${f(pr)}" fill="url(#${id}-planet)"/>` +
      `<circle cx="${f(px)}" cy="${f(py)}" r="${f(pr)}" fill="none" stroke="#8fe3ff" stroke-width="${f(m * 0.006)}" opacity="0.35"/>` +
      `<ellipse cx="${f(px)}" cy="${f(py)}" rx="${f(pr * 1.55)}" ry="${f(pr * 0.3)}" transform="rotate(-14 ${f(px)} ${f(py)})" fill="none" stroke="#bfe9ff" stroke-width="${f(m * 0.012)}" opacity="0.3"/>`
    );
  },

  emblem(cx, cy, size, id) {
    const u = size / 100;
    const r = 27 * u;
    const k = Math.sqrt(3) / 2;
    const top = [cx, cy - r];
    const upRight = [cx + r * k, cy - r / 2];
    const downRight = [cx + r * k, cy + r / 2];
    const bottom = [cx, cy + r];
    const downLeft = [cx - r * k, cy + r / 2];
    const upLeft = [cx - r * k, cy - r / 2];
    const mid = [cx, cy];
    const edge = `stroke="#e8fbff" stroke-width="${f(1.6 * u)}" stroke-linejoin="round"`;
    const orbit = (d) =>
      `<path d="${d}" fill="none" stroke="#6fd3ff" stroke-width="${f(2.6 * u)}" stroke-linecap="round" transform="rotate(-20 ${f(cx)} ${f(cy)})"/>`;
    const rx = 50 * u;
    const ry = 17 * u;
    // The ring passes behind the parcel at the top and in front of it at the bottom.
    const back = orbit(`M${f(cx - rx)} ${f(cy)}A${f(rx)} ${f(ry)} 0 0 1 ${f(cx + rx)} ${f(cy)}`);
    const front = orbit(`M${f(cx - rx)} ${f(cy)}A${f(rx)} ${f(ry)} 0 0 0 ${f(cx + rx)} ${f(cy)}`);
    const sx = cx + 30 * u;
    const sy = cy + 22 * u;
    return (
      `<defs>${radial(`${id}-glow`, [
        [0, '#6fd3ff', 0.45],
        [1, '#6fd3ff', 0],
      ])}</defs>` +
      `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(56 * u)}" fill="url(#${id}-glow)"/>` +
      back +
      `<polygon points="${points([top, upRight, mid, upLeft])}" fill="#c9f4ff" ${edge}/>` +
      `<polygon points="${points([upLeft, mid, bottom, downLeft])}" fill="#3aa7d8" ${edge}/>` +
      `<polygon points="${points([mid, upRight, downRight, bottom])}" fill="#1d5f9e" ${edge}/>` +
      `<path d="M${f((upLeft[0] + top[0]) / 2)} ${f((upLeft[1] + top[1]) / 2)}L${f((mid[0] + upRight[0]) / 2)} ${f((mid[1] + upRight[1]) / 2)}L${f((downRight[0] + bottom[0]) / 2)} ${f((downRight[1] + bottom[1]) / 2)}" fill="none" stroke="#ffc95c" stroke-width="${f(3.2 * u)}" stroke-linejoin="round"/>` +
      front +
      `<path d="M${f(sx - 16 * u)} ${f(sy + 3 * u)}L${f(sx - 4 * u)} ${f(sy)}" stroke="#ffb35c" stroke-width="${f(3 * u)}" stroke-linecap="round" opacity="0.8"/>` +
      `<polygon points="${points([
        [sx + 8 * u, sy - 2 * u],
        [sx - 5 * u, sy - 6 * u],
        [sx - 2 * u, sy],
        [sx - 4 * u, sy + 5 * u],
      ])}" fill="#ffffff"/>`
    );
  },
};
