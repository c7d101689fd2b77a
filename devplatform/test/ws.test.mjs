import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { messageQueue, startPlatform } from '../test-support/helpers.mjs';

let p;
before(async () => {
  p = await startPlatform();
});
after(() => p.stop());

const open = (headers = {}) =>
  new Promise((resolve, reject) => {
    const ws = new WebSocket(`${p.origin.replace('http', 'ws')}/v1/ws`, { headers });
    const q = messageQueue(ws);
    ws.once('open', () => resolve({ ws, q }));
    ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    ws.once('error', reject);
  });

const session = async (user) => {
  const { access_token } = await p.login(user);
  const s = await open({ origin: 'pelmoran-app://localhost' });
  s.ws.send(JSON.stringify({ type: 'auth', token: access_token, client: 'launcher' }));
  assert.deepEqual(await s.q.next(), { type: 'ready' });
  return { ...s, token: access_token };
};

describe('live socket', () => {
  test('auth, ready, ping and a pushed message', async () => {
    const s = await session('alice');
    s.ws.send('not json');
    s.ws.send(JSON.stringify({ type: 'ping' }));
    assert.deepEqual(await s.q.next(), { type: 'pong' });
    const msg = { type: 'invalidate', keys: [['wallet'], ['market-item', 'd-moth-wings']] };
    assert.equal((await p.api('POST', '/__test/ws-push', { body: { user: 'alice', message: msg } })).status, 204);
    assert.deepEqual(await s.q.next(), msg);
    s.ws.close();
  });

  test('a bad token gets an error and the socket closes', async () => {
    const s = await open();
    const closed = new Promise((resolve) => s.ws.once('close', (code) => resolve(code)));
    s.ws.send(JSON.stringify({ type: 'auth', token: 'forged', client: 'launcher' }));
    assert.equal((await s.q.next()).error, 'invalid_token');
    assert.equal(await closed, 4401);
  });

  test('pages from other origins cannot open the socket', async () => {
    await assert.rejects(open({ origin: 'http://evil.example' }), /HTTP 403/);
  });

  test('actions push their messages to the players concerned', async () => {
    const alice = await session('alice');
    const carol = await session('carol');

    // Friends' presence: carol sees alice come online when alice's first socket opened;
    // here a presence change is announced to friends.
    await p.api('POST', '/__test/presence', {
      body: {
        user: 'alice',
        presence: { status: 'in_game', game: 'moth-lantern', game_title: 'Moth Lantern', details: null },
      },
    });
    const presence = await carol.q.next((m) => m.type === 'presence' && m.presence?.status === 'in_game');
    assert.equal(presence.user_id, (await p.api('GET', '/v1/users/me', { token: alice.token })).json.id);

    const sent = await p.api('POST', `/v1/messages/${presence.user_id}`, {
      token: carol.token,
      body: { body: 'Привет!' },
    });
    const got = await alice.q.next((m) => m.type === 'message');
    assert.deepEqual(got.message, sent.json);
    assert.equal(got.from.username, 'carol');
    assert.equal((await carol.q.next((m) => m.type === 'message')).from, undefined);

    await p.api('POST', `/v1/messages/${sent.json.sender_id}/read`, { token: alice.token });
    assert.equal((await carol.q.next((m) => m.type === 'messages_read')).by, presence.user_id);

    const published = await p.api('POST', '/__test/publish-build', { body: { slug: 'pelmoran-demo' } });
    assert.equal(published.json.builds.length, 2);
    const platforms = new Set();
    for (let i = 0; i < 2; i++) platforms.add((await alice.q.next((m) => m.type === 'build_published')).platform);
    assert.deepEqual([...platforms].sort(), ['linux-x64', 'windows-x64']);
    const game = await p.api('GET', '/v1/games/pelmoran-demo?platform=linux-x64', { token: alice.token });
    assert.equal(
      game.json.branches.find((b) => b.name === 'stable').build.id,
      published.json.builds.find((b) => b.platform === 'linux-x64').id,
    );

    await p.api('POST', '/__test/sdk-release', { body: {} });
    assert.deepEqual(await carol.q.next((m) => m.type === 'sdk_runtime'), { type: 'sdk_runtime' });

    alice.ws.close();
    carol.ws.close();
  });

  test('revoking a session closes its socket', async () => {
    const s = await session('bob');
    const closed = new Promise((resolve) => s.ws.once('close', (code) => resolve(code)));
    const sessions = await p.api('GET', '/v1/users/me/sessions', { token: s.token });
    const other = await p.login('bob');
    await p.api('DELETE', `/v1/users/me/sessions/${sessions.json[0].id}`, { token: other.access_token });
    assert.equal(await closed, 4401);
  });
});
