#!/usr/bin/env node
// The local platform: node devplatform/server.mjs [--port N] [--host 127.0.0.1]
//   [--demo-binary PATH] [--sdk-library PATH] [--link-ttl SECONDS] [--access-ttl SECONDS] [--streams]
//   [--state FILE [--fresh]] [--quiet]
// With --state the players' side (accounts, sessions, wallets, friends, messages...) is kept in FILE
// between runs; --fresh starts it again from the seed. Without it everything is seeded at each start.
// The demo program and the SDK library are taken from ../build/ unless given (another build folder).
import { parseArgs } from 'node:util';
import { createPlatform } from './lib/app.mjs';
import { SEED_ACCOUNTS } from './lib/seed.mjs';
import { StateFileError } from './lib/state-file.mjs';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8787' },
    host: { type: 'string', default: '127.0.0.1' },
    'demo-binary': { type: 'string' },
    'sdk-library': { type: 'string' },
    'link-ttl': { type: 'string' },
    'access-ttl': { type: 'string' },
    streams: { type: 'boolean', default: false },
    state: { type: 'string' },
    fresh: { type: 'boolean', default: false },
    quiet: { type: 'boolean', default: false },
  },
});

const whole = (v, name) => {
  if (v === undefined) return undefined;
  const n = Number(v);
  if (!Number.isInteger(n) || n < 0) {
    console.error(`--${name} needs a whole number`);
    process.exit(2);
  }
  return n;
};

const platform = createPlatform({
  host: values.host,
  demoBinary: values['demo-binary'],
  sdkLibrary: values['sdk-library'],
  linkTtlSeconds: whole(values['link-ttl'], 'link-ttl'),
  accessTtlSeconds: whole(values['access-ttl'], 'access-ttl'),
  streams: values.streams,
  statePath: values.state,
  fresh: values.fresh,
  quiet: values.quiet,
});

if (values.fresh && !values.state) {
  console.error('--fresh starts a kept state afresh: it needs --state FILE');
  process.exit(2);
}

// A taken port is one line and exit code 3, so that a script can choose another; a state file
// that cannot be used is one line and exit code 4, and nothing of it is taken.
const origin = await platform.start(whole(values.port, 'port')).catch((error) => {
  if (error instanceof StateFileError) {
    console.error(`${error.message}; start afresh with --fresh (that state is then lost) or move the file away.`);
    process.exit(4);
  }
  if (error.code !== 'EADDRINUSE') throw error;
  console.error(`Port ${values.port} on ${values.host} is taken by another program.`);
  process.exit(3);
});
const demo = platform.store.builds.find((b) => b.game === 'pelmoran-demo' && b.platform === 'linux-x64');
console.log(`Pelmoran local platform on ${origin} (API ${origin}/v1, WebSocket ${origin.replace('http', 'ws')}/v1/ws)`);
console.log('Development keys only: nothing signed here is for players.');
console.log('Accounts (log-in / password):');
for (const a of SEED_ACCOUNTS) {
  console.log(
    `  ${a.username.padEnd(6)} ${a.email.padEnd(22)} ${a.password.padEnd(16)} ${a.verified ? 'e-mail verified' : 'e-mail NOT verified'}`,
  );
}
if (values.state) {
  const kept = platform.restored ? `read from ${values.state}` : `new from the seed, kept in ${values.state}`;
  console.log(`State: ${kept} (start with --fresh to begin again from the seed)`);
}
console.log(
  `Demo game: ${demo.files[0].size > 1000 ? 'built program' : 'placeholder files (build target pelmoran-demo-game for the real program)'}`,
);
console.log(
  `Publish a new build: curl -X POST ${origin}/__test/publish-build -H 'content-type: application/json' -d '{"slug":"pelmoran-demo"}'`,
);

const shutdown = async () => {
  await platform.stop();
  process.exit(0);
};
process.on('SIGINT', shutdown);
process.on('SIGTERM', shutdown);
