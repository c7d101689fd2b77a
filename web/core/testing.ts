// Test support: the local platform as a child process on a free loopback port.
import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";

const serverScript = resolve(import.meta.dirname, "../../devplatform/server.mjs");

// Generous: on a loaded machine node alone may take seconds to start. The hooks that start it
// allow a little more, so that this failure, which stops the child, is the one reported.
export const platformStartMs = 30_000;
export const platformHookMs = platformStartMs + 10_000;

export interface LocalPlatform {
  origin: string;
  stop: () => void;
}

// The platform picks the port (--port 0) and names its address when it listens. A start that
// fails or takes too long stops the child, and the child goes with the test process in any case.
export async function startLocalPlatform(): Promise<LocalPlatform> {
  const child: ChildProcess = spawn(process.execPath, [serverScript, "--host", "127.0.0.1", "--port", "0", "--quiet"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const stop = () => {
    process.off("exit", stop);
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  };
  process.on("exit", stop);
  try {
    const origin = await new Promise<string>((done, fail) => {
      let out = "";
      const timer = setTimeout(
        () => fail(new Error(`the local platform did not start within ${platformStartMs} ms`)),
        platformStartMs,
      );
      child.stdout!.on("data", (chunk: Buffer) => {
        out += chunk.toString("utf8");
        const found = /on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
        if (found) {
          clearTimeout(timer);
          done(found[1]);
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        fail(new Error(`the local platform stopped (${code})`));
      });
    });
    return { origin, stop };
  } catch (err) {
    stop();
    throw err;
  }
}
