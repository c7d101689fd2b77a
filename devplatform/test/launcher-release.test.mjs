import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { messageQueue, startPlatform } from '../test-support/helpers.mjs';
import { compareVersions, isLauncherVersion } from '../lib/launcher-release.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The launcher's version rule, shared with its own parser's test and the signing script's.
const versionCases = fs
  .readFileSync(path.join(here, '..', '..', 'tests', 'release', 'launcher-versions.tsv'), 'utf8')
  .split('\n')
  .filter((line) => line && !line.startsWith('#'))
  .map((line) => {
    const [version, verdict, why] = line.split('\t');
    return { version, accepted: verdict === 'accepted', why };
  });

const publicKeyFile = path.join(
  path.dirname(fileURLToPath(import.meta.url)),
  '..',
  'keys',
  'DEVELOPMENT-ONLY-updater-minisign.pub',
);
const program = Buffer.concat([Buffer.from('#!/bin/sh\necho launcher 0.3.3\n'), Buffer.alloc(300_000, 7)]);

let p;
let work;
before(async () => {
  p = await startPlatform();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pelmoran-launcher-release-'));
});
after(() => {
  fs.rmSync(work, { recursive: true, force: true });
  return p.stop();
});

const publish = (query, body = program) =>
  fetch(`${p.origin}/__test/launcher-release?${query}`, {
    method: 'POST',
    headers: { 'content-type': 'application/octet-stream' },
    body,
  });
const updateFor = (current, target = 'linux-x86_64') => p.api('GET', `/v1/launcher/update/${target}/${current}`);

// The real minisign tool checks the file against the development public key: null when it refuses.
function minisignVerify(data, signature) {
  fs.writeFileSync(path.join(work, 'package'), data);
  fs.writeFileSync(path.join(work, 'package.minisig'), signature);
  const r = spawnSync(
    'minisign',
    ['-V', '-p', publicKeyFile, '-m', path.join(work, 'package'), '-x', path.join(work, 'package.minisig')],
    { encoding: 'utf8' },
  );
  if (r.error) throw r.error;
  return r.status === 0 ? /Trusted comment: (.*)/.exec(r.stdout)?.[1] : null;
}

describe('launcher releases', () => {
  test('nothing published: the endpoint answers 204', async () => {
    assert.equal((await updateFor('0.3.2')).status, 204);
  });

  test('a published program is offered, served and signed with its version and target', async () => {
    const live = await (async () => {
      const { access_token: token } = await p.login('alice');
      const ws = new WebSocket(`${p.origin.replace('http', 'ws')}/v1/ws`, {
        headers: { origin: 'pelmoran-app://localhost' },
      });
      const q = messageQueue(ws);
      await new Promise((resolve, reject) => {
        ws.once('open', resolve);
        ws.once('error', reject);
      });
      ws.send(JSON.stringify({ type: 'auth', token, client: 'launcher' }));
      assert.deepEqual(await q.next(), { type: 'ready' });
      return { ws, q };
    })();

    const published = await publish('version=0.3.3&notes=Faster');
    assert.equal(published.status, 200);
    assert.deepEqual(await published.json(), { target: 'linux-x86_64', version: '0.3.3', size: program.length });
    assert.deepEqual(await live.q.next((m) => m.type === 'app_release'), {
      type: 'app_release',
      target: 'linux-x86_64',
      version: '0.3.3',
    });
    live.ws.close();

    const offer = await updateFor('0.3.2');
    assert.equal(offer.status, 200);
    assert.equal(offer.json.version, '0.3.3');
    assert.equal(offer.json.notes, 'Faster');
    assert.equal(offer.json.url, `${p.origin}/v1/launcher/packages/linux-x86_64/0.3.3`);
    const served = await fetch(offer.json.url);
    assert.equal(served.status, 200);
    assert.equal(served.headers.get('content-length'), String(program.length));
    const data = Buffer.from(await served.arrayBuffer());
    assert.ok(data.equals(program));

    assert.equal(minisignVerify(data, offer.json.signature), 'pelmoran-launcher 0.3.3 linux-x86_64');
    const changed = Buffer.from(data);
    changed[changed.length - 1] ^= 1;
    assert.equal(minisignVerify(changed, offer.json.signature), null, 'a changed file is refused');
    assert.equal((await fetch(`${p.origin}/v1/launcher/packages/linux-x86_64/0.3.2`)).status, 404);
  });

  test('only a launcher older than the release on its own target is offered it', async () => {
    assert.equal((await publish('version=0.3.3')).status, 200);
    const cases = [
      ['0.3.2', 'linux-x86_64', 200],
      ['0.3.3-rc.1', 'linux-x86_64', 200],
      ['0.3.3', 'linux-x86_64', 204],
      ['0.4.0', 'linux-x86_64', 204],
      ['0.3.2', 'windows-x86_64', 204],
      ['latest', 'linux-x86_64', 400],
    ];
    for (const [current, target, status] of cases) {
      assert.equal((await updateFor(current, target)).status, status, `${target} ${current}`);
    }
  });

  test('the hook refuses what is no release', async () => {
    for (const [query, body] of [
      ['version=next', program],
      ['version=0.5.0&target=Linux%20x64', program],
      ['version=0.5.0', Buffer.alloc(0)],
    ]) {
      assert.equal((await publish(query, body)).status, 400, query);
    }
    assert.equal((await updateFor('0.4.0')).status, 204, 'nothing newer was published');
  });

  test("the hook and the endpoint follow the launcher's version rule", async () => {
    assert.ok(versionCases.length > 10);
    for (const { version, accepted, why } of versionCases) {
      assert.equal(isLauncherVersion(version), accepted, `${version}: ${why}`);
      const published = await publish(`version=${encodeURIComponent(version)}&target=version-rule`);
      assert.equal(published.status, accepted ? 200 : 400, `${version}: ${why}`);
      const asked = await updateFor(encodeURIComponent(version), 'version-rule-none');
      assert.equal(asked.status, accepted ? 204 : 400, `asking as ${version}: ${why}`);
    }
  });

  test('crash reports are listed for tests', async () => {
    const report = { app: 'launcher', version: '0.3.2', os: 'linux', message: 'Обновление лаунчера: проверка: x' };
    assert.equal((await p.api('POST', '/v1/crash-reports', { body: report })).status, 204);
    const listed = (await p.api('GET', '/__test/crash-reports')).json;
    assert.deepEqual(
      listed.map(({ app, version, os: system, message }) => ({ app, version, os: system, message })),
      [report],
    );
  });
});

test('version precedence', () => {
  const ordered = [
    '0.3.2-alpha',
    '0.3.2-alpha.1',
    '0.3.2-alpha.beta',
    '0.3.2-beta.2',
    '0.3.2-beta.11',
    '0.3.2',
    '0.3.10',
    '1.0.0',
  ];
  for (let i = 0; i + 1 < ordered.length; i++) {
    assert.equal(compareVersions(ordered[i], ordered[i + 1]), -1, `${ordered[i]} < ${ordered[i + 1]}`);
    assert.equal(compareVersions(ordered[i + 1], ordered[i]), 1);
  }
  assert.equal(compareVersions('0.3.2+build.5', '0.3.2'), 0);
  assert.equal(compareVersions('0.3', '0.3.2'), null);
});
