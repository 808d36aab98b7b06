// Starts the bridge test server (its path is in VO_BRIDGE_TEST_SERVER), reads its
// "ready PORT TOKEN" line and hands out its commands and answers. Lines the server logs on its
// own (the bridge's "listening" line) are passed over.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const ANSWERS = /^(ready|released|vocab) /;

export async function startTestServer(program) {
  const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on("line", (line) => {
    if (!ANSWERS.test(line)) return;
    const next = waiting.shift();
    if (next) next(line);
    else queued.push(line);
  });
  const nextLine = (limitMs = 10000) =>
    new Promise((resolve, reject) => {
      if (queued.length > 0) return resolve(queued.shift());
      const timer = setTimeout(() => reject(new Error("the test server did not answer")), limitMs);
      waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
    });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const stop = async () => {
    child.stdin.end("quit\n");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    await exited;
    clearTimeout(timer);
  };

  let port, token;
  try {
    [, port, token] = (await nextLine()).split(" ");
  } catch (error) {
    child.kill("SIGKILL");
    throw error;
  }
  return {
    port: Number(port),
    token,
    base: `http://127.0.0.1:${port}`,
    command(text) {
      child.stdin.write(`${text}\n`);
      return nextLine();
    },
    send(text) {
      child.stdin.write(`${text}\n`);
    },
    stop,
  };
}
