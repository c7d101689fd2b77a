// The platform's own look, for news without a game and games without a theme of their own.
import { blur, f, linear, radial, ring } from '../svg.mjs';

export function platformTheme(hue = 260) {
  const second = `hsl(${hue},70%,58%)`;
  return {
    base: ['#2a1d2a', '#141011'],
    accent: '#e5732e',

    backdrop(w, h, rand, id) {
      const m = Math.min(w, h);
      let waves = '';
      for (let i = 0; i < 7; i++) {
        const y = h * (0.3 + i * 0.09 + rand() * 0.05);
        const a = h * (0.08 + rand() * 0.12);
        waves += `M${f(-w * 0.05)} ${f(y)}C${f(w * 0.3)} ${f(y - a)} ${f(w * 0.6)} ${f(y + a)} ${f(w * 1.05)} ${f(y - a * 0.5)}`;
      }
      return (
        `<defs>${linear(
          `${id}-bg`,
          [
            [0, '#161112'],
            [1, '#231a2c'],
          ],
          { x2: 1, y2: 1 },
        )}${blur(`${id}-haze`, m * 0.1)}</defs>` +
        `<rect width="${w}" height="${h}" fill="url(#${id}-bg)"/>` +
        `<ellipse cx="${f(w * (0.15 + rand() * 0.2))}" cy="${f(h * 0.3)}" rx="${f(w * 0.28)}" ry="${f(h * 0.3)}" fill="#e5732e" opacity="0.4" filter="url(#${id}-haze)"/>` +
        `<ellipse cx="${f(w * (0.65 + rand() * 0.2))}" cy="${f(h * 0.7)}" rx="${f(w * 0.3)}" ry="${f(h * 0.32)}" fill="${second}" opacity="0.4" filter="url(#${id}-haze)"/>` +
        `<path d="${waves}" fill="none" stroke="#fff" stroke-width="${f(Math.max(1, m * 0.003))}" opacity="0.08"/>`
      );
    },

    emblem(cx, cy, size, id) {
      const u = size / 100;
      const spark = [];
      for (let i = 0; i < 8; i++) {
        const r = i % 2 ? 7 * u : 24 * u;
        const a = -Math.PI / 2 + (i * Math.PI) / 4;
        spark.push(`${f(cx + r * Math.cos(a))},${f(cy + r * Math.sin(a))}`);
      }
      return (
        `<defs>${radial(`${id}-glow`, [
          [0, '#e5732e', 0.45],
          [1, '#e5732e', 0],
        ])}</defs>` +
        `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(58 * u)}" fill="url(#${id}-glow)"/>` +
        `<polygon points="${ring(cx, cy, 6, 44 * u)}" fill="none" stroke="#ffd2ad" stroke-width="${f(4 * u)}" stroke-linejoin="round"/>` +
        `<polygon points="${ring(cx, cy, 6, 34 * u)}" fill="none" stroke="${second}" stroke-width="${f(2 * u)}" stroke-linejoin="round" opacity="0.8"/>` +
        `<polygon points="${spark.join(' ')}" fill="#fff3e6"/>`
      );
    },
  };
}
