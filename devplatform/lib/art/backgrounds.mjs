// Profile backgrounds: wide scenes without a focal point, since the profile's cards cover them.
import { blur, f, linear, points, radial, seededRandom, starField } from './svg.mjs';
import { themeNamed } from './themes/index.mjs';

export const BACKGROUND_SIZE = [1600, 900];

function aurora(w, h, rand, id) {
  const m = Math.min(w, h);
  let curtains = '';
  const colours = ['#3dffb0', '#27d3c4', '#8f6bff', '#3dffb0'];
  for (let i = 0; i < colours.length; i++) {
    const y = h * (0.18 + i * 0.1);
    const a = h * (0.08 + rand() * 0.1);
    const d = `M${f(-w * 0.1)} ${f(y + a)}C${f(w * 0.25)} ${f(y - a)} ${f(w * 0.5)} ${f(y + a * 1.5)} ${f(w * 0.75)} ${f(y - a * 0.5)}S${f(w * 1.05)} ${f(y + a)} ${f(w * 1.1)} ${f(y)}`;
    curtains += `<path d="${d}" fill="none" stroke="${colours[i]}" stroke-width="${f(m * (0.08 + rand() * 0.06))}" opacity="${f(0.25 + rand() * 0.2)}" filter="url(#${id}-veil)"/>`;
  }
  const ridge = [[0, h]];
  for (let x = 0; x <= w + m * 0.1; x += m * 0.1) ridge.push([x, h * (0.78 + rand() * 0.1)]);
  ridge.push([w, h]);
  return (
    `<defs>${linear(`${id}-sky`, [
      [0, '#040a18'],
      [0.6, '#0b1d33'],
      [1, '#0f2a3a'],
    ])}${blur(`${id}-veil`, m * 0.035)}</defs>` +
    `<rect width="${w}" height="${h}" fill="url(#${id}-sky)"/>` +
    starField(rand, w, h, Math.round((w * h) / 4000), { bottom: h * 0.8, maxR: 1.4 }) +
    curtains +
    `<polygon points="${points(ridge)}" fill="#050b14"/>`
  );
}

function plain(w, h, rand, id) {
  return (
    `<defs>${radial(
      `${id}-light`,
      [
        [0, '#2b2233'],
        [1, '#0e0b10'],
      ],
      { cx: 0.3 + rand() * 0.4, cy: 0.3, r: 0.9 },
    )}</defs>` +
    `<rect width="${w}" height="${h}" fill="url(#${id}-light)"/>` +
    starField(rand, w, h, Math.round((w * h) / 12000), { color: '#c9b8d8', maxR: 1 })
  );
}

const SCENES = { aurora, plain };

// The scene body in its own coordinates, for the background itself and for its item picture.
export function backgroundScene(name, seed, id = 'sc') {
  const [w, h] = BACKGROUND_SIZE;
  const rand = seededRandom(`background/${seed}`);
  const draw = SCENES[name] ?? ((...args) => themeNamed(name, seed).backdrop(...args));
  return { w, h, body: draw(w, h, rand, id) };
}
