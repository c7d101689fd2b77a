// The launcher's own releases: the update endpoint, the packages and their minisign signatures.
// The signature's trusted comment names the version and the target, so the launcher can hold the
// endpoint's offer against what was signed.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { badRequest, notFound, readBody } from './http.mjs';

export const DEFAULT_UPDATER_KEY = path.join('keys', 'DEVELOPMENT-ONLY-updater-ed25519.pem');
export const DEFAULT_UPDATER_PUBLIC = path.join('keys', 'DEVELOPMENT-ONLY-updater-minisign.pub');
export const DEFAULT_TARGET = 'linux-x86_64';
export const MAX_PACKAGE_BYTES = 512 * 1024 * 1024;

const VERSION =
  /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$/;
const MAX_NUMBER = 2n ** 64n - 1n;

// The launcher's own rule: a semantic version whose three numbers fit in 64 bits and whose
// numeric pre-release identifiers have no leading zero. What it refuses is never published.
export function isLauncherVersion(text) {
  const m = VERSION.exec(text);
  if (!m) return false;
  if ([m[1], m[2], m[3]].some((n) => BigInt(n) > MAX_NUMBER)) return false;
  return !(m[4] ?? '').split('.').some((id) => /^0\d+$/.test(id));
}
const TARGET = /^[a-z0-9]+(?:[-_][a-z0-9]+)*$/;

export const trustedComment = (version, target) => `pelmoran-launcher ${version} ${target}`;

// Semantic-version precedence; null when either is no version.
export function compareVersions(a, b) {
  if (!isLauncherVersion(a) || !isLauncherVersion(b)) return null;
  const x = VERSION.exec(a);
  const y = VERSION.exec(b);
  for (let i = 1; i <= 3; i++) {
    const d = BigInt(x[i]) - BigInt(y[i]);
    if (d !== 0n) return d < 0n ? -1 : 1;
  }
  if (!x[4] || !y[4]) return x[4] === y[4] ? 0 : x[4] ? -1 : 1;
  const p = x[4].split('.');
  const q = y[4].split('.');
  for (let i = 0; i < Math.min(p.length, q.length); i++) {
    if (p[i] === q[i]) continue;
    const pn = /^\d+$/.test(p[i]);
    const qn = /^\d+$/.test(q[i]);
    if (pn && qn) return BigInt(p[i]) < BigInt(q[i]) ? -1 : 1;
    if (pn !== qn) return pn ? -1 : 1;
    return p[i] < q[i] ? -1 : 1;
  }
  return Math.sign(p.length - q.length);
}

// The key id as the public key file carries it (bytes 2..10 of its second line).
export function keyIdOf(publicKeyFile) {
  const raw = Buffer.from(publicKeyFile.split('\n')[1] ?? '', 'base64');
  if (raw.length !== 42 || raw.toString('latin1', 0, 2) !== 'Ed') throw new Error('not a minisign public key');
  return raw.subarray(2, 10);
}

// A signature file in minisign's prehashed form: Ed25519 over the BLAKE2b-512 digest of the data,
// then a global signature over that signature and the trusted comment.
export function minisign(data, privateKey, keyId, comment) {
  const digest = crypto.createHash('blake2b512').update(data).digest();
  const signature = crypto.sign(null, digest, privateKey);
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment, 'utf8')]), privateKey);
  return [
    'untrusted comment: signature from the local platform (development key)',
    Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64'),
    `trusted comment: ${comment}`,
    global.toString('base64'),
    '',
  ].join('\n');
}

export class LauncherReleases {
  constructor(ctx, devplatformDir) {
    this.ctx = ctx;
    this.privateKey = crypto.createPrivateKey(fs.readFileSync(path.join(devplatformDir, DEFAULT_UPDATER_KEY), 'utf8'));
    this.keyId = keyIdOf(fs.readFileSync(path.join(devplatformDir, DEFAULT_UPDATER_PUBLIC), 'utf8'));
    this.latest = new Map(); // target -> {version, data, signature, notes, pub_date}
  }

  publish(target, version, data, notes = null) {
    if (!TARGET.test(target)) throw badRequest('Неверная цель выпуска', 'invalid_target');
    if (!isLauncherVersion(version)) throw badRequest('Неверная версия', 'invalid_version');
    if (data.length === 0) throw badRequest('Пустой файл программы', 'invalid_package');
    const release = {
      version,
      data,
      signature: minisign(data, this.privateKey, this.keyId, trustedComment(version, target)),
      notes,
      pub_date: this.ctx.store.iso(),
    };
    this.latest.set(target, release);
    this.ctx.hub.broadcast({ type: 'app_release', target, version });
    return release;
  }
}

export function registerLauncherReleases(router, ctx) {
  const releases = ctx.launcherReleases;

  // 204 while nothing newer than the asking launcher's version is published for its target.
  router.get('/v1/launcher/update/:target/:current', async ({ params }) => {
    if (!isLauncherVersion(params.current)) throw badRequest('Неверная версия', 'invalid_version');
    const release = releases.latest.get(params.target);
    if (!release || compareVersions(release.version, params.current) <= 0) return undefined;
    return {
      version: release.version,
      url: `${ctx.store.origin}/v1/launcher/packages/${encodeURIComponent(params.target)}/${encodeURIComponent(release.version)}`,
      signature: release.signature,
      notes: release.notes,
      pub_date: release.pub_date,
    };
  });

  router.get('/v1/launcher/packages/:target/:version', async ({ params, res }) => {
    const release = releases.latest.get(params.target);
    if (!release || release.version !== params.version) throw notFound('Выпуск не найден', 'no_release');
    res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': release.data.length,
      'Cache-Control': 'no-store',
    });
    res.end(release.data);
    return ctx.HANDLED;
  });
}

// POST /__test/launcher-release?version=V[&target=T][&notes=N] with the program file as the body
// (content-type application/octet-stream); GET /__test/crash-reports lists what the launcher reported.
export function registerLauncherReleaseHooks(router, ctx) {
  router.post('/__test/launcher-release', async ({ req, query }) => {
    const data = await readBody(req, MAX_PACKAGE_BYTES);
    const target = query.get('target') ?? DEFAULT_TARGET;
    const release = ctx.launcherReleases.publish(target, query.get('version') ?? '', data, query.get('notes'));
    return { target, version: release.version, size: data.length };
  });

  router.get('/__test/crash-reports', async () => ctx.store.crashReports);
}
