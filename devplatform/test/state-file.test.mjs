// The kept state under --state: what players did is there after a stop (Ctrl+C or a kill at any
// moment), a damaged file or one whose parts do not fit together is refused before anything of
// it is used, and --fresh starts again.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const server = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');
const dirs = [];
after(() => {
  for (const d of dirs) fs.rmSync(d, { recursive: true, force: true });
});

function stateDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelmoran-state-'));
  dirs.push(dir);
  return { dir, file: path.join(dir, 'platform-state.json') };
}

// Runs server.mjs; resolves once it listens (with its origin) or has ended (with its output).
function run(file, ...extra) {
  const child = spawn(process.execPath, [server, '--port', '0', '--quiet', '--state', file, ...extra], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const out = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => {
    out.stdout += d;
  });
  child.stderr.on('data', (d) => {
    out.stderr += d;
  });
  // 'close', not 'exit': a loaded machine can report the exit before the last of the output is read.
  const ended = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal, ...out })));
  const ready = new Promise((resolve) => {
    const look = () => {
      const m = /^Pelmoran local platform on (http:\S+)[^]*^Publish a new build/m.exec(out.stdout);
      if (m) resolve(m[1]);
    };
    child.stdout.on('data', look);
    ended.then(() => resolve(null));
  });
  return { child, ended, ready, out };
}

// The state file's text with one section changed.
const edited = (data, section, change) =>
  JSON.stringify({ ...data, sections: { ...data.sections, [section]: change(data.sections[section]) } });

async function start(file, ...extra) {
  const p = run(file, ...extra);
  const origin = await p.ready;
  assert.ok(origin, `the platform did not start: ${p.out.stderr}`);
  const api = async (method, urlPath, { body, token } = {}) => {
    const res = await fetch(origin + urlPath, {
      method,
      headers: {
        ...(body !== undefined ? { 'content-type': 'application/json' } : {}),
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      },
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    return {
      status: res.status,
      json: text && (res.headers.get('content-type') ?? '').includes('json') ? JSON.parse(text) : null,
    };
  };
  const login = async (name, password = `${name}-password`) =>
    api('POST', '/v1/auth/login', { body: { login: name, password, client: 'launcher' } });
  const stop = async (signal = 'SIGINT') => {
    p.child.kill(signal);
    return p.ended;
  };
  return { ...p, origin, api, login, stop };
}

// What a player sees of their own account, from one access token.
async function view(p, token) {
  const get = async (what) => {
    const r = await p.api('GET', what, { token });
    assert.equal(r.status, 200, what);
    return r.json;
  };
  const trades = await get('/v1/trades');
  return {
    me: (await get('/v1/users/me')).username,
    wallet: await get('/v1/wallet'),
    friends: (await get('/v1/friends')).map((f) => f.username).sort(),
    toCarol: (await get('/v1/messages/u3')).map((m) => m.body),
    inventory: (await get('/v1/inventory')).length,
    trades: [...trades.incoming, ...trades.outgoing, ...trades.history].map((t) => `${t.id} ${t.status}`).sort(),
  };
}

// Alice buys, befriends, messages and accepts a trade; dora registers.
async function play(p) {
  const alice = (await p.login('alice')).json;
  const token = alice.access_token;
  const ok = async (method, what, body) => {
    const r = await p.api(method, what, { token, body });
    assert.ok(r.status < 300, `${method} ${what}: ${r.status}`);
  };
  await ok('POST', '/v1/market/listings/lst1/buy', { expected_price: 3450 });
  await ok('POST', '/v1/friends/requests/u6/accept');
  await ok('POST', '/v1/messages/u3', { body: 'Увидимся в игре' });
  await ok('POST', '/v1/trades/tr1/accept');
  const dora = await p.api('POST', '/v1/auth/register', {
    body: { email: 'dora@pelmoran.test', username: 'dora', password: 'dora-password' },
  });
  assert.equal(dora.status, 200);
  return { alice, seen: await view(p, token) };
}

describe('the kept state', { concurrency: true }, () => {
  for (const signal of ['SIGINT', 'SIGKILL']) {
    test(`accounts, sessions, wallets, friends, messages and trades are there after a stop by ${signal}`, async () => {
      const { file } = stateDir();
      const first = await start(file);
      const seed = await view(first, (await first.login('alice')).json.access_token);
      const { alice, seen } = await play(first);
      assert.equal(seen.wallet.balance, seed.wallet.balance - 3450);
      await first.stop(signal);

      const second = await start(file);
      try {
        assert.match(second.out.stdout, /^State: read from /m);
        // The session the launcher kept goes on: its access token and its refresh token.
        assert.deepEqual(await view(second, alice.access_token), seen);
        const refreshed = await second.api('POST', '/v1/auth/refresh', {
          body: { refresh_token: alice.refresh_token },
        });
        assert.equal(refreshed.status, 200);
        assert.deepEqual(await view(second, refreshed.json.access_token), seen);
        assert.equal((await second.login('dora')).status, 200);
        // A refresh token already rotated away is still known as such.
        assert.equal(
          (await second.api('POST', '/v1/auth/refresh', { body: { refresh_token: alice.refresh_token } })).status,
          401,
        );
      } finally {
        await second.stop();
      }
    });
  }

  test('a kill while changes are being written leaves every answered change and a whole file', async () => {
    const { dir, file } = stateDir();
    const first = await start(file);
    const token = (await first.login('alice')).json.access_token;
    const answered = [];
    let killed = false;
    const sender = async (n) => {
      for (let i = 0; !killed; i++) {
        const body = `message ${n}/${i}`;
        const r = await first.api('POST', '/v1/messages/u3', { token, body: { body } }).catch(() => null);
        if (r?.status === 200) answered.push(body);
      }
    };
    const senders = [1, 2, 3, 4].map(sender);
    while (answered.length < 40) await new Promise((r) => setImmediate(r));
    first.child.kill('SIGKILL');
    await first.ended;
    killed = true;
    await Promise.all(senders);
    // What a kill in the middle of writing leaves beside the file.
    fs.writeFileSync(`${file}.tmp-999999999`, '{"format":"pelmoran-local-platform-state","sect');

    const second = await start(file);
    try {
      const kept = (await second.api('GET', '/v1/messages/u3?limit=50', { token })).json.map((m) => m.body);
      const all = JSON.parse(fs.readFileSync(file, 'utf8')).sections.messages.map((m) => m.body);
      for (const body of answered) assert.ok(all.includes(body), `answered but lost: ${body}`);
      assert.ok(kept.length > 0);
      assert.deepEqual(
        fs.readdirSync(dir).filter((n) => n.includes('.tmp-')),
        [],
      );
    } finally {
      await second.stop();
    }
  });

  test('a damaged file is refused with one line, before the port is taken, and is left as it was', async () => {
    const { file } = stateDir();
    const first = await start(file);
    await first.stop();
    const whole = fs.readFileSync(file, 'utf8');
    const data = JSON.parse(whole);
    const cases = [
      ['cut short', whole.slice(0, whole.length / 2), /is damaged: not JSON/],
      ['not ours', '{"hello": 1}\n', /is damaged: not a state file/],
      ['a later version', JSON.stringify({ ...data, version: 99 }), /state version 99/],
      [
        'a section gone',
        JSON.stringify({ ...data, sections: { ...data.sections, wallets: undefined } }),
        /section "wallets" is damaged/,
      ],
      [
        'a balance that is not a number',
        JSON.stringify({ ...data, sections: { ...data.sections, wallets: [['u1', { balance: '1e3', held: 0 }]] } }),
        /wallet of "u1" is damaged/,
      ],
      // Whole, but its parts do not fit together: each would start, then fail answer by answer.
      [
        'an account taken out',
        edited(data, 'users', (users) => users.filter(([id]) => id !== 'u3')),
        /"friendships" entry "u1\|u3" names the account "u3", which is not there/,
      ],
      [
        'an account without its library',
        edited(data, 'library', (lib) => lib.filter(([id]) => id !== 'u2')),
        /the account "u2" has no library/,
      ],
      [
        'an item of a kind the catalogue no longer has',
        edited(data, 'items', ([[id, item], ...rest]) => [[id, { ...item, def_id: 'd-gone' }], ...rest]),
        /"items" entry "it1" names the item kind "d-gone"/,
      ],
      [
        'a trade giving an item that is gone',
        edited(data, 'trades', ([[id, t], ...rest]) => [[id, { ...t, give: ['it999'] }], ...rest]),
        /"trades" entry "tr1" names the item "it999"/,
      ],
      [
        'an achievement its game does not have',
        edited(data, 'unlocked', ([u, ...rest]) => [{ ...u, key: 'gone' }, ...rest]),
        /entry 1 of "unlocked" names the achievement "moth-lantern\/gone"/,
      ],
      [
        'a second listing of an item on sale',
        edited(data, 'listings', (ls) => [...ls, ['l-again', { ...ls[0][1], id: 'l-again' }]]),
        new RegExp(
          `"listings" entry "l-again" is for the item "${data.sections.listings[0][1].item_id}", which names the listing "${data.sections.listings[0][0]}"`,
        ),
      ],
      [
        'two accounts with one username',
        edited(data, 'users', (users) => [
          ...users,
          [
            'u-again',
            {
              ...users[0][1],
              id: 'u-again',
              email: 'again@example.test',
              username: users[0][1].username.toUpperCase(),
            },
          ],
        ]),
        new RegExp(`the accounts "${data.sections.users[0][0]}" and "u-again" have one username`),
      ],
      [
        'two accounts with one e-mail',
        edited(data, 'users', (users) => [
          ...users,
          ['u-again', { ...users[0][1], id: 'u-again', username: 'someone_else' }],
        ]),
        new RegExp(`the accounts "${data.sections.users[0][0]}" and "u-again" have one email`),
      ],
      [
        'showcase items that are not a list',
        edited(data, 'users', ([[id, u], ...rest]) => [[id, { ...u, showcase: { ...u.showcase, items: 7 } }], ...rest]),
        new RegExp(`the showcase of the account "${data.sections.users[0][0]}" is damaged`),
      ],
      [
        'a refresh token of a session that is gone',
        edited(data, 'refreshTokens', () => [['0f'.repeat(32), 'ses9']]),
        /an entry of "refreshTokens" names the session "ses9", which is not there/,
      ],
    ];
    for (const [name, text, why] of cases) {
      fs.writeFileSync(file, text);
      const p = run(file);
      const origin = await p.ready;
      if (origin) {
        p.child.kill();
        await p.ended;
        assert.fail(`${name}: the platform started on ${origin}`);
      }
      const r = await p.ended;
      assert.equal(r.code, 4, name);
      assert.doesNotMatch(r.stdout, /local platform on/, name);
      const lines = r.stderr.trimEnd().split('\n');
      assert.equal(lines.length, 1, `${name}: ${r.stderr}`);
      assert.match(lines[0], why, name);
      assert.match(lines[0], /--fresh/, name);
      assert.equal(fs.readFileSync(file, 'utf8'), text, name);
      assert.doesNotMatch(lines[0], /0f0f/, `${name}: a token's hash is not shown`);
    }
  });

  test('--fresh starts again from the seed and keeps that from then on', async () => {
    const { file } = stateDir();
    const first = await start(file);
    const seed = await view(first, (await first.login('alice')).json.access_token);
    const { alice } = await play(first);
    await first.stop();

    const fresh = await start(file, '--fresh');
    try {
      assert.match(fresh.out.stdout, /^State: new from the seed/m);
      assert.equal(
        (await fresh.api('POST', '/v1/auth/refresh', { body: { refresh_token: alice.refresh_token } })).status,
        401,
      );
      assert.equal((await fresh.login('dora')).status, 401);
      assert.deepEqual(await view(fresh, (await fresh.login('alice')).json.access_token), seed);
    } finally {
      await fresh.stop();
    }
    const again = await start(file);
    try {
      assert.equal((await again.login('dora')).status, 401);
      assert.equal(
        (await view(again, (await again.login('alice')).json.access_token)).wallet.balance,
        seed.wallet.balance,
      );
    } finally {
      await again.stop();
    }
  });
});
