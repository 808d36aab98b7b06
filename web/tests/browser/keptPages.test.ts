// The main window keeps each page once made and hides it while another is shown: moving between
// pages makes nothing anew, a page shown again does what it did when first made, and a hidden page
// is out of sight, out of the accessibility tree and out of the keyboard's reach.
import { describe, expect, test } from "vitest";
import { HISTORY, IMPORTED, USAGE, VOCAB, heading, nav } from "./fixtures";
import { eventually, openPage, settle, useBrowser, type Session } from "./harness";

useBrowser();

const PAGES = ["History", "Usage", "Profiles", "Vocabulary", "Account", "Settings"] as const;
type Page = (typeof PAGES)[number];

const WITH_DATA = { history: HISTORY, usage: USAGE, config: { ...IMPORTED, vocab: VOCAB } };

async function show(s: Session, name: Page): Promise<void> {
  await nav(s, name);
  await eventually(async () => expect(await s.page.locator("main [data-page]").getAttribute("data-page")).toBe(name.toLowerCase()));
  await heading(s, name);
  await settle(s.page);
}

/** Counts the elements added to the document from now on. */
function watchAddedElements(s: Session): Promise<void> {
  return s.page.evaluate(() => {
    const added: string[] = [];
    (window as any).__added = added;
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of Array.from(r.addedNodes)) {
          if (n instanceof Element) added.push(`${n.tagName} ${n.getAttribute("data-testid") ?? n.className}`);
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

describe("kept pages", () => {
  test("moving between any two pages makes no element anew and never hides one by display: none", async () => {
    const s = await openPage(WITH_DATA);
    await s.page.getByTestId("history-row").first().waitFor();
    for (const name of PAGES) await show(s, name);
    // The answers of the first visits are in: from here on only the switches count.
    await show(s, "History");
    await s.page.getByTestId("history-row").first().waitFor();
    await watchAddedElements(s);
    for (const [i, a] of PAGES.entries()) {
      for (const b of PAGES.slice(i + 1)) {
        await show(s, a);
        await show(s, b);
      }
    }
    await show(s, "History");
    expect(await s.page.evaluate(() => (window as any).__added as string[])).toEqual([]);
    const views = await s.page.locator("[data-page-view]").evaluateAll((els) =>
      els.map((e) => [e.getAttribute("data-page-view"), (e as HTMLElement).hidden, getComputedStyle(e).display]),
    );
    expect(views).toHaveLength(PAGES.length);
    for (const [name, hidden, display] of views) {
      expect(display, `${name} ${hidden ? "hidden" : "shown"}`).not.toBe("none");
    }
  });

  // What each page asks the core for when it is shown; a page shown again asks again.
  test.each([
    ["History", ["list_history", "get_config"]],
    ["Usage", ["usage_stats"]],
    ["Profiles", ["get_config"]],
    ["Vocabulary", ["get_config"]],
    ["Account", ["get_session"]],
    ["Settings", ["get_config", "recent_metrics", "list_input_devices"]],
  ] as const)("%s shown again reads what it read when first made", async (name, commands) => {
    const s = await openPage(WITH_DATA);
    await show(s, name);
    const other: Page = name === "Account" ? "Usage" : "Account";
    await show(s, other);
    const before = await Promise.all(commands.map(async (c) => (await s.calls(c)).length));
    await show(s, name);
    for (const [i, c] of commands.entries()) {
      await eventually(async () => expect((await s.calls(c)).length, c).toBeGreaterThan(before[i]));
    }
  });

  test("a hidden page hears no event: History and Usage reload only while shown", async () => {
    const s = await openPage(WITH_DATA);
    await s.page.getByTestId("history-row").first().waitFor();
    await show(s, "Usage");
    await show(s, "Settings");
    const listed = (await s.calls("list_history")).length;
    const counted = (await s.calls("usage_stats")).length;
    await s.emit("history-updated", null);
    await settle(s.page);
    expect((await s.calls("list_history")).length).toBe(listed);
    expect((await s.calls("usage_stats")).length).toBe(counted);
    await show(s, "Usage");
    await s.emit("history-updated", null);
    await eventually(async () => expect((await s.calls("usage_stats")).length).toBeGreaterThan(counted + 1));
  });

  test("a page shown again starts as it did when made: no search, the first page, no message", async () => {
    const s = await openPage(WITH_DATA);
    await s.page.getByTestId("history-row").first().waitFor();
    await s.page.getByRole("textbox", { name: "Search transcripts" }).fill("Ship");
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(1));
    await show(s, "Vocabulary");
    await s.page.getByRole("textbox", { name: "Search" }).fill("kube");
    await eventually(async () => expect(await s.page.getByTestId("vocab-card").count()).toBe(1));
    await show(s, "History");
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(HISTORY.length));
    expect(await s.page.getByRole("textbox", { name: "Search transcripts" }).inputValue()).toBe("");
    expect((await s.calls("list_history")).at(-1)).toMatchObject({ query: null, offset: 0 });
    await show(s, "Vocabulary");
    expect(await s.page.getByRole("textbox", { name: "Search" }).inputValue()).toBe("");
    expect(await s.page.locator('[data-page-view="vocabulary"] [data-testid=vocab-card]').count()).toBe(VOCAB.length);
  });

  test("hidden pages are out of the accessibility tree and the keyboard's reach", async () => {
    const s = await openPage({ ...WITH_DATA, config: { ...WITH_DATA.config, apiKey: "" } });
    for (const name of PAGES) await show(s, name);
    await show(s, "Usage");
    // One page's controls only: each name a test or a screen reader looks for is found once.
    expect(await s.page.getByRole("heading", { level: 1 }).allTextContents()).toEqual(["Usage"]);
    expect(await s.page.getByRole("button", { name: "Save API key" }).count()).toBe(0);
    expect(await s.page.getByRole("button", { name: "Add term" }).count()).toBe(0);
    expect(await s.page.getByRole("textbox", { name: "Search transcripts" }).count()).toBe(0);
    // Tab walks the frame and the shown page only.
    await s.page.locator("body").focus();
    for (let i = 0; i < 40; i++) {
      await s.page.keyboard.press("Tab");
      const inHidden = await s.page.evaluate(() => document.activeElement?.closest("[data-page-view][hidden]") !== null);
      expect(inHidden, `Tab ${i + 1}`).toBe(false);
    }
    // Shown again without a stored key, Settings puts the focus in its key field as it did at first.
    await show(s, "Settings");
    await eventually(async () =>
      expect(await s.page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type)).toBe("password"),
    );
  });

  test("leaving a page closes its dialog and the focus does not stay behind", async () => {
    const s = await openPage(WITH_DATA);
    await show(s, "Settings");
    await s.page.getByRole("button", { name: /^Model/ }).click();
    await s.page.getByRole("dialog", { name: "Transcription model" }).waitFor();
    await s.emit("navigate", "history");
    await eventually(async () => expect(await s.page.getByRole("dialog").count()).toBe(0));
    await show(s, "Vocabulary");
    await s.page.getByRole("textbox", { name: "Search" }).focus();
    await s.emit("navigate", "usage");
    await eventually(async () =>
      expect(await s.page.evaluate(() => document.activeElement?.closest("[data-page-view][hidden]") ?? null)).toBeNull(),
    );
  });
});
