// Test support: the local platform as a child process on a free loopback port.
import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";

const serverScript = resolve(import.meta.dirname, "../../devplatform/server.mjs");

export interface LocalPlatform {
  origin: string;
  stop: () => void;
}

// The platform picks the port (--port 0) and names its address when it listens.
export async function startLocalPlatform(): Promise<LocalPlatform> {
  const child: ChildProcess = spawn(process.execPath, [serverScript, "--host", "127.0.0.1", "--port", "0", "--quiet"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const origin = await new Promise<string>((done, fail) => {
    let out = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString("utf8");
      const found = /on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (found) done(found[1]);
    });
    child.once("exit", (code) => fail(new Error(`the local platform stopped (${code})`)));
  });
  return { origin, stop: () => child.kill() };
}
