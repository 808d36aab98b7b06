// The pages over many dictations: what each take sends them (status, overlay, history-updated and
// now and then a toast) must leave them holding as much as before.
import type { CDPSession, Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { eventually, openPage, row, settle, useBrowser, type Session } from "./harness";

useBrowser();

// One day for every row, so that no take starts a new day's group.
const DAY = "2025-03-12T10:00:00+00:00";
const FAILED_TOAST = "Transcription failed: refused by the service (retry from History)";

/**
 * One take as the core announces it; every tenth is refused, which the core tells with a toast.
 * The take's row is put into the fake core's history before `history-updated`, as the core saves it.
 */
async function take(s: Session, n: number): Promise<void> {
  const refused = n % 10 === 9;
  const saved = row(1000 + n, {
    createdAt: DAY,
    text: refused ? "" : `Note number ${n} goes into the record as it was said.`,
    status: refused ? "error" : "ok",
    error: refused ? "refused by the service" : null,
    canRetry: n % 3 === 0,
    model: n % 2 === 0 ? "whisper-1" : "gpt-4o-transcribe",
  });
  await s.page.evaluate(
    ([saved, refused, toast]) => {
      const core = (window as any).__fakeCore;
      const overlay = (phase: string, message: string, recordSource: string | null = null) => {
        core.emit("overlay", { phase, message, recordSource });
        core.emit("overlay", { phase, message, recordSource });
      };
      core.emit("status", { phase: "recording", message: "Listening…" });
      overlay("recording", "Release Ctrl+Super to stop · Space locks hands-free", "ptt");
      core.emit("status", { phase: "processing", message: "Transcribing…" });
      overlay("processing", "Transcribing…");
      core.emit("status", { phase: "idle", message: refused ? toast : "Pasted" });
      overlay(refused ? "error" : "done", refused ? toast : "Pasted");
      core.state.history.unshift(saved);
      core.emit("history-updated", null);
      if (refused) core.emit("toast", toast);
      overlay("idle", "Idle");
    },
    [saved, refused, FAILED_TOAST] as const,
  );
}

async function takes(s: Session, from: number, count: number, shown: (n: number) => Promise<unknown>) {
  for (let n = from; n < from + count; n++) {
    await take(s, n);
    await shown(n);
  }
}

const rowShown = (s: Session) => (n: number) => s.page.locator(`[data-row-id="${1000 + n}"]`).waitFor();

/** Elements added to the document from now on that carry a CSS variable in their style attribute. */
function watchInlineVariables(page: Page): Promise<void> {
  return page.evaluate(() => {
    const found: string[] = [];
    (window as any).__inlineVariables = found;
    const check = (e: Element) => {
      if ((e.getAttribute("style") ?? "").includes("--")) found.push(`${e.tagName} ${e.getAttribute("data-testid") ?? e.className}`);
    };
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of Array.from(r.addedNodes)) {
          if (!(n instanceof Element)) continue;
          check(n);
          n.querySelectorAll("*").forEach(check);
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

const inlineVariables = (page: Page) => page.evaluate(() => (window as any).__inlineVariables as string[]);

/**
 * The live documents, nodes and event listeners of the page once garbage has been collected.
 * React lets go of the row a take pushed off the page only at its next render of the list, so
 * the list is loaded twice more first: without that the figures held that row (some 46 nodes and
 * 5 listeners) or not, by the timing of the last take.
 */
async function domCounters(s: Session, cdp: CDPSession): Promise<{ documents: number; nodes: number; jsEventListeners: number }> {
  const listed = (await s.calls("list_history")).length;
  for (let i = 1; i <= 2; i++) {
    await s.emit("history-updated", null);
    await eventually(async () => expect((await s.calls("list_history")).length).toBeGreaterThanOrEqual(listed + i));
    await settle(s.page);
  }
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Memory.getDOMCounters")) as { documents: number; nodes: number; jsEventListeners: number };
}

describe("many dictations", () => {
  // WebKitGTK never gives back the memory of an element made with CSS variables in its style
  // attribute (some 200 KB for a history row of the toolkit's components), so nothing the page
  // adds at each take may carry them: the main window's new rows and toasts, the pill's hints.
  test("nothing a take adds to the main window or the pill carries CSS variables in its style", async () => {
    // Rows past one page: the day's group and the pagination bar are there before the takes.
    const earlier = Array.from({ length: 25 }, (_, i) => row(25 - i, { createdAt: DAY }));
    const main = await openPage({ history: earlier });
    await main.page.getByTestId("history-pagination").waitFor();
    await watchInlineVariables(main.page);
    await takes(main, 0, 20, rowShown(main));
    await main.page.getByTestId("toast").waitFor();
    expect(await main.page.locator("[data-testid=history-row] [data-testid=chip-model]").count()).toBeGreaterThan(0);
    expect(await inlineVariables(main.page)).toEqual([]);

    const pill = await openPage({ label: "overlay" });
    await pill.page.getByTestId("pill-mark").waitFor();
    await watchInlineVariables(pill.page);
    await takes(pill, 0, 20, async () => {
      await pill.emit("overlay", { phase: "recording", message: "", recordSource: "handsfree" });
      await pill.page.getByTestId("pill-hint").waitFor();
    });
    expect(await inlineVariables(pill.page)).toEqual([]);
  });

  test("the main window's nodes and listeners stay as they were after a few hundred takes", async () => {
    const s = await openPage({});
    await s.page.getByTestId("history-empty").waitFor();
    const cdp = await s.context.newCDPSession(s.page);
    await takes(s, 0, 30, rowShown(s));
    const before = await domCounters(s, cdp);
    await takes(s, 30, 270, rowShown(s));
    // The last take's toast and timers settle as the first ones did.
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(20));
    const after = await domCounters(s, cdp);
    expect(after.documents).toBe(before.documents);
    expect(after.jsEventListeners).toBe(before.jsEventListeners);
    // The rows shown differ in their chips, by a few nodes each.
    expect(Math.abs(after.nodes - before.nodes)).toBeLessThan(200);
  }, 180_000);
});
