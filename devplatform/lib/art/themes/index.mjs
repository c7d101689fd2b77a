// The game looks by name; the seed data says which one each game wears.
import { hashHue } from '../svg.mjs';
import { arcadeSun } from './arcade-sun.mjs';
import { emberCircuit } from './ember-circuit.mjs';
import { lanternForest } from './lantern-forest.mjs';
import { platformTheme } from './platform.mjs';
import { spaceCourier } from './space-courier.mjs';

const THEMES = {
  'arcade-sun': arcadeSun,
  'ember-circuit': emberCircuit,
  'lantern-forest': lanternForest,
  'space-courier': spaceCourier,
  platform: platformTheme(),
};

// A game without a look of its own still gets one that stays the same between starts.
export function themeNamed(name, seed) {
  return THEMES[name] ?? platformTheme(hashHue(seed));
}
