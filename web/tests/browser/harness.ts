// Runs the built page (dist/) in Debian's headless Chromium against the fake core.
import { readFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";

const here = path.dirname(fileURLToPath(import.meta.url));
const distDir = path.resolve(here, "../../dist");
const fakeCoreSource = readFileSync(path.join(here, "fake-core.js"), "utf8");
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const CHROMIUM = process.env.VO_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

/** A static server for dist/ on 127.0.0.1; it serves nothing outside that folder. */
function startStaticServer(): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
    const rel = urlPath === "/" ? "index.html" : urlPath.replace(/^\/+/, "");
    const file = path.resolve(distDir, rel);
    if (!file.startsWith(distDir + path.sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    // Assets carry a content hash in their names: letting the browser keep them (and the
    // compiled scripts) makes every later load of the shared page much cheaper.
    const caching = rel.startsWith("assets/") ? { "Cache-Control": "max-age=3600, immutable" } : { "Cache-Control": "no-store" };
    res.writeHead(200, { "Content-Type": MIME[path.extname(file)] ?? "application/octet-stream", ...caching });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      resolve({ server, origin: `http://127.0.0.1:${port}` });
    });
  });
}

export interface FakeCoreOptions {
  label?: "main" | "overlay";
  config?: Record<string, unknown>;
  rawConfig?: Record<string, unknown>;
  history?: unknown[];
  overlay?: unknown;
  session?: unknown;
  devices?: unknown[];
  metrics?: unknown[];
  usage?: unknown;
  suggestions?: Record<string, string[]>;
  bridgeStatus?: Record<string, unknown>;
  retryText?: string;
  /** The core's texts for the shortcuts in force that another program holds. */
  heldElsewhere?: string[];
  /** Commands that fail with the given text from the start. */
  fail?: Record<string, string>;
}

export interface OpenOptions {
  /** Install Playwright's fake clock before the page loads (timers then run only when told). */
  fakeClock?: boolean;
  reducedMotion?: boolean;
  viewport?: { width: number; height: number };
  beforeLoad?: (page: Page) => Promise<unknown>;
}

export interface Session {
  page: Page;
  context: BrowserContext;
  emit(name: string, payload?: unknown): Promise<void>;
  calls(cmd: string): Promise<any[]>;
  core<T>(fn: string): Promise<T>;
}

let browser: Browser | undefined;
let server: Server | undefined;
let origin = "";
let profileDir = "";

interface Tab {
  context: BrowserContext;
  page: Page;
  external: string[];
  errors: string[];
}
/** Tests without special needs share one page, loaded afresh for each; the others get their own. */
let shared: Tab | undefined;
const used: Tab[] = [];

const DEFAULT_VIEWPORT = { width: 1200, height: 900 };

// The fake core reads its options from the address's fragment, which it then removes, so one
// init script serves every load of a shared page.
const INIT_SCRIPT = `window.__fakeCoreOptions = (() => {
  const h = location.hash;
  if (!h.startsWith("#fake=")) return {};
  history.replaceState(null, "", location.pathname);
  return JSON.parse(decodeURIComponent(h.slice(6)));
})();
${fakeCoreSource}`;

async function newTab(options: OpenOptions): Promise<Tab> {
  const context = await browser!.newContext({
    locale: "en-US",
    timezoneId: "Europe/Berlin",
    viewport: options.viewport ?? DEFAULT_VIEWPORT,
    reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  const tab: Tab = { context, page: await context.newPage(), external: [], errors: [] };
  context.on("request", (r) => {
    const url = r.url();
    if (!url.startsWith(origin + "/") && !url.startsWith("data:") && url !== "about:blank") tab.external.push(url);
  });
  tab.page.on("pageerror", (e) => tab.errors.push(String(e)));
  await tab.page.addInitScript({ content: INIT_SCRIPT });
  return tab;
}

/** Call once at the top of a test file. */
export function useBrowser(): void {
  beforeAll(async () => {
    if (!existsSync(path.join(distDir, "index.html"))) throw new Error("dist/ is missing: run npm run build first");
    ({ server, origin } = await startStaticServer());
    // Playwright gives every launch a fresh profile folder; its temporary files go below ours.
    profileDir = mkdtempSync(path.join(os.tmpdir(), "vo-web-test-"));
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      env: { ...process.env, TMPDIR: profileDir },
    });
  });

  afterEach(async () => {
    while (used.length > 0) {
      const tab = used.pop()!;
      const violations = await tab.page
        .evaluate(() => ((window as any).__cspViolations ?? []) as string[])
        .catch(() => []);
      const external = tab.external.splice(0);
      const errors = tab.errors.splice(0);
      if (tab !== shared) await tab.context.close();
      else await tab.page.goto("about:blank");
      expect(violations, "Content-Security-Policy violations").toEqual([]);
      expect(external, "requests that left the page's origin").toEqual([]);
      expect(errors, "uncaught errors in the page").toEqual([]);
    }
  });

  afterAll(async () => {
    await browser?.close();
    shared = undefined;
    await new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));
    if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  });
}

/** The page's entry for a window, as the desktop shell loads it: the pill's window has its own. */
const entryOf = (fake: FakeCoreOptions) => (fake.label === "overlay" ? "pill.html" : "index.html");

/** Opens the page with the fake core installed, in a fresh document. */
export async function openPage(fake: FakeCoreOptions = {}, options: OpenOptions = {}): Promise<Session> {
  if (!browser) throw new Error("useBrowser() was not called");
  const own = options.fakeClock || options.reducedMotion || options.beforeLoad !== undefined;
  let tab: Tab;
  if (own) {
    tab = await newTab(options);
  } else {
    shared ??= await newTab({});
    tab = shared;
    // Only a new document gets a new fake core (a change of the fragment alone loads nothing).
    if (tab.page.url() !== "about:blank") await tab.page.goto("about:blank");
    await tab.page.setViewportSize(options.viewport ?? DEFAULT_VIEWPORT);
    // A test that failed while holding a modifier must not hand it to the next one.
    for (const key of ["Control", "Shift", "Alt", "Meta"]) await tab.page.keyboard.up(key);
  }
  if (!used.includes(tab)) used.push(tab);
  const page = tab.page;
  if (options.fakeClock) await page.clock.install();
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(`${origin}/${entryOf(fake)}#fake=${encodeURIComponent(JSON.stringify(fake))}`);
  return {
    page,
    context: tab.context,
    emit: (name, payload) =>
      page.evaluate(([n, p]) => (window as any).__fakeCore.emit(n, p), [name, payload ?? null] as const),
    calls: (cmd) => page.evaluate((c) => (window as any).__fakeCore.callsOf(c), cmd),
    core: (fn) => page.evaluate(`(() => { const core = window.__fakeCore; return (${fn}); })()`),
  };
}

/** A history row in the core's JSON form. */
export function row(id: number, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    createdAt: "2025-01-01T10:00:00+00:00",
    text: `Dictation number ${id}`,
    durationMs: 2500,
    model: "gpt-4o-mini-transcribe",
    language: "en",
    source: "ptt",
    bytes: 1000,
    status: "ok",
    error: null,
    audioPath: null,
    canRetry: false,
    ...fields,
  };
}

/** Retries an assertion until it passes or the time is up (real time, at most timeoutMs). */
export async function eventually(check: () => unknown, timeoutMs = 5000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      await check();
      return;
    } catch (e) {
      if (Date.now() > deadline) throw e;
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

export async function textOf(page: Page, selector: string): Promise<string> {
  return (await page.locator(selector).first().textContent()) ?? "";
}

/** Stops the page's clock where it stands; from now on its timers run only through runFor(). */
export async function pauseClock(page: Page): Promise<void> {
  // The page's clock runs on while the request travels; on a busy machine that can take longer
  // than the margin, and the pause then lies in the past: read the time again and retry.
  for (let attempt = 1; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 100);
      return;
    } catch (e) {
      if (attempt >= 20 || !String(e).includes("to the past")) throw e;
    }
  }
}

/** The rendered lines of an element, blank ones dropped. */
export async function linesOf(locator: import("playwright-core").Locator): Promise<string[]> {
  return (await locator.innerText())
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

/**
 * Lets the page finish the work a timer started (React renders and effects are scheduled through
 * message events, which the fake clock does not hold back), so that a check for "nothing
 * happened" is meaningful.
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(async () => {
    for (let i = 0; i < 5; i++) {
      await new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });
}

export interface AxeFinding {
  rule: string;
  impact: string;
  help: string;
  targets: string[];
}

/**
 * Runs axe-core over the whole document as it stands (open dialogs and the toast included) and
 * returns every violation. axe is evaluated through the debugging protocol, which the page's
 * Content-Security-Policy does not govern, so the check itself adds no CSP violation.
 */
export async function axeFindings(page: Page, onlyRules?: string[]): Promise<AxeFinding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async (rules) => {
    const axe = (window as any).axe;
    // Rules named here run even when axe ships them off (its experimental ones).
    const only = rules ? { runOnly: { type: "rule", values: rules } } : {};
    const result = await axe.run(document, { resultTypes: ["violations"], ...only });
    return result.violations.map((v: any) => ({
      rule: v.id,
      impact: v.impact ?? "",
      help: v.help,
      targets: v.nodes.map((n: any) => `${n.target.join(" ")} — ${n.failureSummary ?? ""}`.replace(/\s+/g, " ")),
    }));
  }, onlyRules);
}

/** The accessible name of every button of the document, as the browser hands them to a screen reader. */
export async function buttonNames(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    return nodes.filter((n) => !n.ignored && n.role?.value === "button").map((n) => String(n.name?.value ?? ""));
  } finally {
    await cdp.detach();
  }
}

/**
 * The contrast ratio (WCAG 2) of an element's text against what is painted behind it: the
 * backgrounds of it and its ancestors laid over white, with the opacity of the whole chain
 * fading the text into that ground.
 */
export async function contrastOf(locator: import("playwright-core").Locator): Promise<number> {
  return locator.evaluate((el) => {
    const parse = (c: string): number[] => {
      const m = /rgba?\(([^)]*)\)/.exec(c);
      if (!m) throw new Error(`unreadable colour ${c}`);
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter((x) => x !== "").map(Number);
      return [r, g, b, a];
    };
    const over = (top: number[], ground: number[]) => [0, 1, 2].map((i) => top[i] * top[3] + ground[i] * (1 - top[3])).concat(1);
    const chain: Element[] = [];
    for (let e: Element | null = el; e; e = e.parentElement) chain.unshift(e);
    let ground = [255, 255, 255, 1];
    let opacity = 1;
    for (const e of chain) {
      const style = getComputedStyle(e);
      ground = over(parse(style.backgroundColor), ground);
      opacity *= Number(style.opacity);
    }
    const ink = parse(getComputedStyle(el).color);
    const text = over([ink[0], ink[1], ink[2], ink[3] * opacity], ground);
    const lum = (c: number[]) => {
      const [r, g, b] = c.map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [hi, lo] = [lum(text), lum(ground)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  });
}

/**
 * The contrast (WCAG 2) of a control's boundary against what is around it: its fill, or its
 * border where it has one, laid over the backgrounds of its ancestors, against those backgrounds.
 */
export async function boundaryContrastOf(locator: import("playwright-core").Locator): Promise<number> {
  return locator.evaluate((el) => {
    const parse = (c: string): number[] => {
      const m = /rgba?\(([^)]*)\)/.exec(c);
      if (!m) throw new Error(`unreadable colour ${c}`);
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter((x) => x !== "").map(Number);
      return [r, g, b, a];
    };
    const over = (top: number[], ground: number[]) => [0, 1, 2].map((i) => top[i] * top[3] + ground[i] * (1 - top[3])).concat(1);
    const lum = (c: number[]) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a: number[], b: number[]) => {
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const chain: Element[] = [];
    for (let e: Element | null = el.parentElement; e; e = e.parentElement) chain.unshift(e);
    let ground = [255, 255, 255, 1];
    for (const e of chain) ground = over(parse(getComputedStyle(e).backgroundColor), ground);
    const style = getComputedStyle(el);
    const fill = over(parse(style.backgroundColor), ground);
    const border = parseFloat(style.borderTopWidth) > 0 ? ratio(over(parse(style.borderTopColor), ground), ground) : 0;
    return Math.max(ratio(fill, ground), border);
  });
}
