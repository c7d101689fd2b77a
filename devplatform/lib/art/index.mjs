// Every generated picture of the local platform, by kind. No picture carries text: the pages
// write names and titles over them.
import { avatarPicture } from './avatars.mjs';
import { backgroundScene } from './backgrounds.mjs';
import { achievementIcon, gameIcon, scenePicture } from './games.mjs';
import { itemPicture } from './items.mjs';
import { svgDocument } from './svg.mjs';
import { themeNamed } from './themes/index.mjs';

export const PICTURE_KINDS = ['avatar', 'background', 'cover', 'hero', 'icon', 'item', 'news', 'shot', 'stream'];

// `subject` says what the picture shows: {seed, theme?, variant?, achievement?, item?, scene?}.
export function picture(kind, subject) {
  const { seed } = subject;
  const theme = () => themeNamed(subject.theme, seed);
  switch (kind) {
    case 'avatar':
      return avatarPicture(seed);
    case 'background': {
      const scene = backgroundScene(subject.scene, seed);
      return svgDocument(scene.w, scene.h, scene.body);
    }
    case 'item': {
      const { type, rarity } = subject.item ?? {};
      const scene = type === 'profile_background' ? backgroundScene(subject.scene, seed) : null;
      return itemPicture({ type, rarity, scene });
    }
    case 'icon':
      return subject.achievement ? achievementIcon(theme(), subject.achievement) : gameIcon(theme());
    case 'cover':
    case 'hero':
    case 'news':
    case 'shot':
    case 'stream':
      return scenePicture(kind, theme(), seed, subject.variant ?? 0);
    default:
      return null;
  }
}
