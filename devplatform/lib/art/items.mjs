// Item pictures: the plate's shape and colour say the rarity, the emblem on it says the kind.
// The background stays transparent so the page's own rarity glow shows around the plate.
import { linear, placed, points, radial, ring, svgDocument } from './svg.mjs';

// The page's rarity colours, so a plate matches the tile's edge and badge.
export const RARITY_COLOURS = {
  common: '#a9a8bd',
  uncommon: '#6fd3ff',
  rare: '#9d85ff',
  epic: '#ff7ad9',
  legendary: '#ffc95c',
};

const C = 128;

// One more corner or ray with every step of rarity.
function plate(rarity, colour) {
  const stroke = `stroke="${colour}" stroke-width="6" stroke-linejoin="round"`;
  const inner = `fill="none" stroke="${colour}" stroke-opacity="0.35" stroke-width="2"`;
  switch (rarity) {
    case 'uncommon':
      return `<rect x="30" y="30" width="196" height="196" rx="44" fill="url(#plate)" ${stroke}/><rect x="42" y="42" width="172" height="172" rx="34" ${inner}/>`;
    case 'rare':
      return `<polygon points="${ring(C, C, 6, 104, 104, 0)}" fill="url(#plate)" ${stroke}/><polygon points="${ring(C, C, 6, 90, 90, 0)}" ${inner}/>`;
    case 'epic':
      return `<polygon points="${ring(C, C, 8, 110, 94, -Math.PI / 2)}" fill="url(#plate)" ${stroke}/><circle cx="${C}" cy="${C}" r="78" ${inner}/>`;
    case 'legendary': {
      let rays = '';
      for (let i = 0; i < 12; i++) {
        const a = (i * Math.PI) / 6 - Math.PI / 2;
        const b = a + Math.PI / 24;
        const c = a - Math.PI / 24;
        rays += `<polygon points="${points([
          [C + 124 * Math.cos(a), C + 124 * Math.sin(a)],
          [C + 80 * Math.cos(b), C + 80 * Math.sin(b)],
          [C + 80 * Math.cos(c), C + 80 * Math.sin(c)],
        ])}"/>`;
      }
      return (
        `<g fill="${colour}" opacity="0.85">${rays}</g>` +
        `<polygon points="${ring(C, C, 8, 96, 96, Math.PI / 8)}" fill="url(#plate)" ${stroke}/><circle cx="${C}" cy="${C}" r="78" ${inner}/>`
      );
    }
    default:
      return `<circle cx="${C}" cy="${C}" r="100" fill="url(#plate)" ${stroke}/>`;
  }
}

function gem(colour) {
  const crown = [
    [84, 104],
    [104, 82],
    [152, 82],
    [172, 104],
  ];
  return (
    `<defs>${linear('gem', [
      [0, '#ffffff'],
      [1, colour],
    ])}</defs>` +
    `<polygon points="${points([...crown, [128, 176]])}" fill="url(#gem)" stroke="#fff" stroke-width="3" stroke-linejoin="round"/>` +
    `<path d="M84 104H172M104 82L116 104L128 176L140 104L152 82M116 104L128 82L140 104" fill="none" stroke="#1c1828" stroke-opacity="0.35" stroke-width="2.5" stroke-linejoin="round"/>` +
    '<polygon points="104,88 112,100 96,100" fill="#fff" opacity="0.8"/>'
  );
}

function flask(colour) {
  return (
    '<path d="M114 70V100L86 150C80 162 88 176 102 176H154C168 176 176 162 170 150L142 100V70Z" fill="#ffffff" fill-opacity="0.16" stroke="#fff" stroke-width="4" stroke-linejoin="round"/>' +
    `<path d="M97 132H159L169 151C174 161 167 172 155 172H101C89 172 82 161 87 151Z" fill="${colour}"/>` +
    '<rect x="108" y="58" width="40" height="14" rx="5" fill="#c89a6a" stroke="#fff" stroke-width="3"/>' +
    '<circle cx="116" cy="152" r="5" fill="#fff" opacity="0.75"/><circle cx="134" cy="142" r="3.5" fill="#fff" opacity="0.6"/><circle cx="140" cy="158" r="3" fill="#fff" opacity="0.6"/>' +
    '<path d="M102 114L92 132" stroke="#fff" stroke-width="4" stroke-linecap="round" opacity="0.5"/>'
  );
}

function medal(colour) {
  return (
    '<polygon points="100,60 118,60 134,112 114,116" fill="#7457ff"/><polygon points="156,60 138,60 122,112 142,116" fill="#e5732e"/>' +
    `<circle cx="${C}" cy="146" r="38" fill="${colour}" stroke="#fff" stroke-width="4"/>` +
    '<circle cx="128" cy="146" r="29" fill="none" stroke="#1c1828" stroke-opacity="0.3" stroke-width="2.5"/>' +
    `<polygon points="${ring(C, 146, 5, 20, 8.5)}" fill="#fff"/>`
  );
}

// A framed picture: the background's own scene when there is one, else hills under a moon.
function framed(colour, scene) {
  const inside = scene
    ? placed(72, 84, 112, 84, scene.w, scene.h, scene.body)
    : `<rect x="72" y="84" width="112" height="84" fill="#1d2740"/><circle cx="156" cy="106" r="10" fill="#f6ead0"/>` +
      '<polygon points="72,168 104,124 126,146 146,128 184,168" fill="#3c5a7a"/>';
  return (
    `<defs><clipPath id="frame"><rect x="72" y="84" width="112" height="84" rx="6"/></clipPath></defs>` +
    `<rect x="62" y="74" width="132" height="104" rx="12" fill="#1c1828" stroke="${colour}" stroke-width="5"/>` +
    `<g clip-path="url(#frame)">${inside}</g>` +
    '<rect x="72" y="84" width="112" height="84" rx="6" fill="none" stroke="#fff" stroke-opacity="0.6" stroke-width="2"/>' +
    '<path d="M112 74L128 58L144 74" fill="none" stroke="#fff" stroke-width="3" stroke-linejoin="round" stroke-linecap="round"/>'
  );
}

function box(colour) {
  return (
    `<polygon points="128,70 176,94 128,118 80,94" fill="#fff" fill-opacity="0.85"/>` +
    `<polygon points="80,94 128,118 128,178 80,154" fill="${colour}"/>` +
    `<polygon points="176,94 128,118 128,178 176,154" fill="${colour}" fill-opacity="0.6"/>` +
    '<path d="M128 70L176 94V154L128 178L80 154V94Z" fill="none" stroke="#fff" stroke-width="3" stroke-linejoin="round"/>'
  );
}

const EMBLEMS = {
  cosmetic: gem,
  consumable: flask,
  collectible: medal,
  profile_background: framed,
};

// `scene` ({w, h, body}) is the background's own picture, shown inside the frame.
export function itemPicture({ type, rarity, scene = null }) {
  const colour = RARITY_COLOURS[rarity] ?? RARITY_COLOURS.common;
  const known = RARITY_COLOURS[rarity] ? rarity : 'common';
  const emblem = (EMBLEMS[type] ?? box)(colour, scene);
  return svgDocument(
    256,
    256,
    `<defs>${radial(
      'plate',
      [
        [0, '#2e2742'],
        [1, '#120f19'],
      ],
      { cy: 0.4, r: 0.65 },
    )}</defs>` +
      plate(known, colour) +
      emblem,
  );
}
