import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { picture } from '../lib/art/index.mjs';
import { RARITY_COLOURS } from '../lib/art/items.mjs';
import { startPlatform } from '../test-support/helpers.mjs';

let p;
before(async () => {
  p = await startPlatform({ streams: true });
});
after(() => p.stop());

// Anything that would draw letters: the pages write every name over the pictures themselves.
const TEXT_LIKE = /<text|<tspan|<textPath|font-|<foreignObject/i;

describe('pictures', () => {
  test('every picture the seed data names is SVG art without text', async () => {
    const s = p.platform.store;
    const records = JSON.stringify([
      [...s.games.values()],
      [...s.itemDefs.values()],
      [...s.users.values()],
      s.news,
      s.streams.streams,
    ]);
    const urls = new Set(records.match(new RegExp(`${p.origin}/media/[^"]+`, 'g')));
    for (const slug of s.games.keys()) {
      for (const a of (await p.api('GET', `/v1/games/${slug}`)).json.achievements) urls.add(a.icon_url);
    }
    const kinds = new Set([...urls].map((u) => new URL(u).pathname.split('/')[2]));
    assert.deepEqual([...kinds].sort(), [
      'avatar',
      'background',
      'cover',
      'hero',
      'icon',
      'item',
      'news',
      'shot',
      'stream',
    ]);
    for (const url of urls) {
      const r = await fetch(url);
      const body = await r.text();
      assert.equal(r.status, 200, url);
      assert.equal(r.headers.get('content-type'), 'image/svg+xml', url);
      assert.match(body, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"[^>]*>[\s\S]*<\/svg>$/, url);
      assert.doesNotMatch(body, TEXT_LIKE, url);
      assert.doesNotMatch(body, /NaN|undefined/, url);
    }
  });

  test('pictures for names the seed does not know are still drawn, the same every time', async () => {
    for (const path of [
      '/media/cover/no-such-game.svg',
      '/media/item/no-such-item.svg',
      '/media/icon/ach-no-such-game-key.svg',
      '/media/background/x.svg',
    ]) {
      const [a, b] = await Promise.all([
        fetch(p.origin + path).then((r) => r.text()),
        fetch(p.origin + path).then((r) => r.text()),
      ]);
      assert.equal(a, b, path);
      assert.doesNotMatch(a, TEXT_LIKE, path);
    }
    assert.equal((await fetch(`${p.origin}/media/poster/x.svg`)).status, 404);
  });

  test('each item kind and rarity has a picture of its own; unknown rarities look common', () => {
    const types = ['cosmetic', 'consumable', 'collectible', 'profile_background', 'something_new'];
    const seen = new Map();
    for (const type of types) {
      for (const rarity of Object.keys(RARITY_COLOURS)) {
        const svg = picture('item', { seed: 'x', item: { type, rarity } });
        assert.ok(!seen.has(svg), `${type}/${rarity} looks like ${seen.get(svg)}`);
        seen.set(svg, `${type}/${rarity}`);
      }
    }
    assert.equal(
      picture('item', { seed: 'x', item: { type: 'consumable', rarity: 'mythic' } }),
      picture('item', { seed: 'x', item: { type: 'consumable', rarity: 'common' } }),
    );
  });
});
