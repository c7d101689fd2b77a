// A night race track with flying embers; the emblem is a flame in a chequered ring.
import { blur, f, linear, radial } from '../svg.mjs';

export const emberCircuit = {
  base: ['#3a120c', '#0c0707'],
  accent: '#ff6a2b',

  backdrop(w, h, rand, id) {
    const m = Math.min(w, h);
    const track = `M${f(-w * 0.1)} ${f(h * 0.95)}C${f(w * 0.25)} ${f(h * (0.35 + rand() * 0.2))} ${f(w * 0.55)} ${f(h * 1.05)} ${f(w * 1.1)} ${f(h * (0.35 + rand() * 0.2))}`;
    const lane = m * 0.2;
    let streaks = '';
    for (let i = 0; i < 14; i++) {
      const x = rand() * w;
      const y = rand() * h * 0.7;
      const len = m * (0.1 + rand() * 0.25);
      streaks += `M${f(x)} ${f(y)}l${f(len)} ${f(-len * 0.18)}`;
    }
    let embers = '';
    const count = Math.round((w * h) / 9000) + 10;
    for (let i = 0; i < count; i++) {
      const r = m * (0.002 + rand() * 0.006);
      const color = rand() < 0.5 ? '#ffb05c' : '#ff5a1f';
      const soft = rand() < 0.3 ? ` filter="url(#${id}-soft)"` : '';
      embers += `<circle cx="${f(rand() * w)}" cy="${f(rand() * h)}" r="${f(r)}" fill="${color}" opacity="${f(0.4 + rand() * 0.6)}"${soft}/>`;
    }
    return (
      `<defs>${linear(`${id}-sky`, [
        [0, '#0e0808'],
        [0.55, '#2a0f0c'],
        [1, '#140909'],
      ])}` +
      `${radial(`${id}-heat`, [
        [0, '#ff5a1f', 0.5],
        [1, '#ff5a1f', 0],
      ])}` +
      `${blur(`${id}-soft`, m * 0.004)}</defs>` +
      `<rect width="${w}" height="${h}" fill="url(#${id}-sky)"/>` +
      `<ellipse cx="${f(w * 0.5)}" cy="${f(h * 1.02)}" rx="${f(w * 0.7)}" ry="${f(h * 0.55)}" fill="url(#${id}-heat)"/>` +
      `<path d="${streaks}" stroke="#ff7a3d" stroke-width="${f(Math.max(1, m * 0.003))}" stroke-linecap="round" opacity="0.3"/>` +
      `<path d="${track}" fill="none" stroke="#f2ede8" stroke-width="${f(lane * 1.12)}" stroke-dasharray="${f(m * 0.03)} ${f(m * 0.03)}"/>` +
      `<path d="${track}" fill="none" stroke="#d8301f" stroke-width="${f(lane * 1.12)}" stroke-dasharray="${f(m * 0.03)} ${f(m * 0.03)}" stroke-dashoffset="${f(m * 0.03)}"/>` +
      `<path d="${track}" fill="none" stroke="#1f1819" stroke-width="${f(lane)}"/>` +
      `<path d="${track}" fill="none" stroke="#ffd9a0" stroke-width="${f(m * 0.006)}" stroke-dasharray="${f(m * 0.05)} ${f(m * 0.04)}" opacity="0.7"/>` +
      embers
    );
  },

  emblem(cx, cy, size, id) {
    const u = size / 100;
    const flame = (s, dy) => {
      const p = (x, y) => `${f(cx + x * u * s)} ${f(cy + (y + dy) * u * s)}`;
      return (
        `M${p(0, -32)}C${p(10, -18)} ${p(22, -8)} ${p(20, 8)}C${p(18, 22)} ${p(8, 30)} ${p(0, 30)}` +
        `C${p(-10, 30)} ${p(-20, 22)} ${p(-20, 8)}C${p(-20, -4)} ${p(-12, -10)} ${p(-8, -20)}` +
        `C${p(-6, -10)} ${p(-2, -8)} ${p(2, -10)}C${p(4, -16)} ${p(2, -24)} ${p(0, -32)}Z`
      );
    };
    const r = 44 * u;
    const segment = (2 * Math.PI * r) / 20;
    return (
      `<defs>${radial(`${id}-glow`, [
        [0, '#ff6a2b', 0.5],
        [1, '#ff6a2b', 0],
      ])}` +
      `${linear(`${id}-fire`, [
        [0, '#ffe08a'],
        [0.45, '#ff7a2b'],
        [1, '#c92a1c'],
      ])}</defs>` +
      `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(62 * u)}" fill="url(#${id}-glow)"/>` +
      `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(r)}" fill="#1a1010" stroke="#f4efe9" stroke-width="${f(11 * u)}"/>` +
      `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(r)}" fill="none" stroke="#1b1414" stroke-width="${f(11 * u)}" stroke-dasharray="${f(segment)} ${f(segment)}"/>` +
      `<circle cx="${f(cx)}" cy="${f(cy)}" r="${f(37 * u)}" fill="none" stroke="#ff6a2b" stroke-width="${f(2 * u)}"/>` +
      `<path d="${flame(0.95, 2)}" fill="url(#${id}-fire)"/>` +
      `<path d="${flame(0.48, 20)}" fill="#fff0c2"/>`
    );
  },
};
