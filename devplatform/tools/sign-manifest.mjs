#!/usr/bin/env node
// Signs a build manifest with the development platform key and prints it, for checking
// the launcher's verifier against this platform's signer.
//   node devplatform/tools/sign-manifest.mjs <manifest.json> [--key PEM] [--payload]
// --payload prints the exact signed bytes instead of the signed manifest.
import fs from 'node:fs';
import { parseArgs } from 'node:util';
import { DEFAULT_KEY } from '../lib/app.mjs';
import { loadPrivateKey, signedPayload, signManifest } from '../lib/manifest.mjs';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { key: { type: 'string', default: DEFAULT_KEY }, payload: { type: 'boolean', default: false } },
});
if (positionals.length !== 1) {
  console.error('usage: sign-manifest.mjs <manifest.json> [--key PEM] [--payload]');
  process.exit(2);
}

const text = fs.readFileSync(positionals[0] === '-' ? 0 : positionals[0], 'utf8');
const manifest = JSON.parse(text, (key, value) => {
  if (typeof value === 'number' && !Number.isSafeInteger(value)) {
    throw new Error(`"${key}": only whole numbers up to 2^53 can be signed by this tool`);
  }
  return value;
});
for (const field of ['game', 'build_id', 'version', 'executable', 'files']) {
  if (!(field in manifest)) {
    console.error(`manifest lacks "${field}"`);
    process.exit(2);
  }
}
if (values.payload) {
  process.stdout.write(signedPayload(manifest));
} else {
  const signed = signManifest(manifest, loadPrivateKey(fs.readFileSync(values.key, 'utf8')));
  process.stdout.write(`${JSON.stringify(signed, null, 2)}\n`);
}
