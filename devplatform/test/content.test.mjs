// What a newcomer reads and opens of the seeded content: links lead to this platform, dates agree
// with one another, and a stream plays from the platform's own player.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPlatform } from '../test-support/helpers.mjs';

let p;
before(async () => {
  p = await startPlatform({ streams: true });
});
after(() => p.stop());

const get = async (path, token) => {
  const r = await p.api('GET', path, { token });
  assert.equal(r.status, 200, path);
  return r.json;
};

describe('seeded content', () => {
  test('every link in news, events and streams leads to this platform, and the welcome names its address', async () => {
    const news = await Promise.all((await get('/v1/news?limit=50')).map((n) => get(`/v1/news/${n.slug}`)));
    const events = await get('/v1/events');
    const { streams } = await get('/v1/streams');
    const links = JSON.stringify([news, events, streams]).match(/https?:\/\/[^\s"'`)\\]+/g);
    assert.ok(links.length > 10);
    for (const link of links) assert.equal(new URL(link).origin, p.origin, link);
    const welcome = news.find((n) => n.pinned);
    assert.ok(welcome.body.includes(p.origin), welcome.body);
    assert.doesNotMatch(welcome.body, /8787/);
  });

  test('a reward is dated after the event it is for has ended', async () => {
    const { access_token: token } = await p.login('alice');
    const events = await get('/v1/events');
    const rewards = (await get('/v1/wallet/history', token)).filter((e) => /наград/i.test(e.note ?? ''));
    assert.ok(rewards.length > 0);
    for (const reward of rewards) {
      const event = events.find((e) => reward.note.includes(e.title));
      assert.ok(event, `"${reward.note}" names no event`);
      assert.ok(
        reward.created_at > event.ends_at,
        `"${reward.note}" at ${reward.created_at}, the event ends ${event.ends_at}`,
      );
    }
  });
});

describe('the stream player', () => {
  const page = async (path) => {
    const res = await fetch(p.origin + path);
    return { status: res.status, csp: res.headers.get('content-security-policy'), html: await res.text() };
  };

  test("each stream's page and framed player draws the channel from this platform alone", async () => {
    const { streams } = await get('/v1/streams');
    for (const stream of streams) {
      for (const path of [
        new URL(stream.url).pathname,
        `/streams/player/?channel=${stream.user_login}&parent=localhost&autoplay=true`,
      ]) {
        const r = await page(path);
        assert.equal(r.status, 200, path);
        assert.match(r.csp, /default-src 'none'/);
        assert.match(r.csp, /img-src 'self';/);
        assert.match(r.html, /<canvas id="screen"/);
        const data = JSON.parse(/<script id="stream" type="application\/json">(.*?)<\/script>/s.exec(r.html)[1]);
        assert.equal(data.name, stream.user_name, path);
        assert.equal(data.title, stream.title, path);
        assert.equal(data.picture, new URL(stream.thumbnail_url).pathname);
        assert.doesNotMatch(r.html, /https?:\/\//, `${path}: nothing from anywhere`);
      }
    }
  });

  test('a channel that is not live, or any while streams are off, gets an offline page', async () => {
    const unknown = await page('/streams/player/?channel=%3Cb%3Enobody');
    assert.equal(unknown.status, 404);
    assert.match(unknown.html, /«&lt;b&gt;nobody» сейчас не в эфире/);
    assert.match(unknown.csp, /script-src 'none'/);
    await p.api('POST', '/__test/config', { body: { streams_enabled: false } });
    try {
      assert.equal((await page('/streams/tavi_plays')).status, 404);
    } finally {
      await p.api('POST', '/__test/config', { body: { streams_enabled: true } });
    }
  });
});
