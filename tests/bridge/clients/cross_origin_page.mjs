// A web page in headless Chromium, served from another origin, tries to push a context to the
// bridge and to read /status (which holds dictated text): both must fail, and the bridge must
// not have stored anything.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { test } from "node:test";
import { chromium } from "playwright-core";
import { startTestServer } from "./test_server.mjs";

const program = process.env.VO_BRIDGE_TEST_SERVER;
const CHROMIUM = process.env.VO_CHROMIUM ?? "/usr/bin/chromium";

function startPageServer() {
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end("<!doctype html><title>elsewhere</title><p>a page of another origin</p>");
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, port: server.address().port }));
  });
}

test("a page of another origin can neither push a context nor read the status", async () => {
  const bridge = await startTestServer(program);
  const page = await startPageServer();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  try {
    const tab = await browser.newPage();
    await tab.goto(`http://localhost:${page.port}/`);
    const outcome = await tab.evaluate(
      async ({ base, token }) => {
        const attempt = async (run) => {
          try {
            return `answered ${await run()}`;
          } catch (error) {
            return `failed: ${error.name}`;
          }
        };
        return {
          context: await attempt(async () => {
            const reply = await fetch(`${base}/context`, {
              method: "POST",
              headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
              body: JSON.stringify({ focus: "composer" }),
            });
            return reply.status;
          }),
          status: await attempt(async () => (await fetch(`${base}/status`)).text()),
        };
      },
      { base: bridge.base, token: bridge.token },
    );
    assert.deepEqual(outcome, { context: "failed: TypeError", status: "failed: TypeError" });

    // Asked directly (no page, no Origin), the bridge has no context.
    const direct = await (await fetch(`${bridge.base}/status`)).json();
    assert.equal(direct.focus, null);
  } finally {
    await browser.close();
    page.server.close();
    await bridge.stop();
  }
});
