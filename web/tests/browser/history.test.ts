import { describe, expect, test } from "vitest";
import { eventually, linesOf, openPage, pauseClock, row, settle, useBrowser } from "./harness";

useBrowser();

const rows = (n: number) => Array.from({ length: n }, (_, i) => row(n - i, { text: `Dictation number ${n - i}` }));
const listCalls = (s: { calls(cmd: string): Promise<any[]> }) => s.calls("list_history");

describe("paging", () => {
  test("exactly 20 rows need no pagination bar", async () => {
    const s = await openPage({ history: rows(20) });
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(20));
    expect(await s.page.getByTestId("history-pagination").count()).toBe(0);
    expect(await s.page.getByTestId("history-subtitle").textContent()).toBe("20 dictations");
    expect((await listCalls(s))[0]).toEqual({ query: null, limit: 20, offset: 0 });
  });

  test("21 rows make two pages", async () => {
    const s = await openPage({ history: rows(21) });
    const label = s.page.getByTestId("history-page-label");
    await eventually(async () => expect(await label.textContent()).toBe("Page 1 of 2 · 21 total"));
    const previous = s.page.getByRole("button", { name: "Previous" });
    const next = s.page.getByRole("button", { name: "Next" });
    expect(await previous.isDisabled()).toBe(true);
    await next.click();
    await eventually(async () => expect(await label.textContent()).toBe("Page 2 of 2 · 21 total"));
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(1));
    expect(await s.page.getByTestId("row-body").textContent()).toBe("Dictation number 1");
    expect(await next.isDisabled()).toBe(true);
    expect((await listCalls(s)).at(-1)).toEqual({ query: null, limit: 20, offset: 20 });
    await previous.click();
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(20));
  });

  test("a history-updated event reloads the page shown", async () => {
    const s = await openPage({ history: rows(3) });
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(3));
    await s.core(`core.state.history.unshift(${JSON.stringify(row(9, { text: "Fresh one" }))})`);
    await s.emit("history-updated", null);
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(4));
    expect(await s.page.getByTestId("row-body").first().textContent()).toBe("Fresh one");
    expect(await s.page.getByTestId("history-subtitle").textContent()).toBe("4 dictations");
  });

  test("one dictation and one word are written in the singular", async () => {
    const s = await openPage({ history: [row(1, { text: "Hello" })] });
    await eventually(async () => expect(await s.page.getByTestId("history-subtitle").textContent()).toBe("1 dictation"));
    expect(await s.page.getByTestId("chip-words").textContent()).toBe("1 word");
  });

  test("the total is written with digit grouping", async () => {
    const s = await openPage({ history: rows(1234) });
    await eventually(async () =>
      expect(await s.page.getByTestId("history-page-label").textContent()).toBe("Page 1 of 62 · 1,234 total"),
    );
    expect(await s.page.getByTestId("history-subtitle").textContent()).toBe("1,234 dictations");
  });
});

describe("search", () => {
  test("applies 220 ms after the last keystroke and returns to page 1", async () => {
    const history = [...rows(25)];
    history[3] = row(22, { text: "Meeting notes for Friday" });
    const s = await openPage({ history }, { fakeClock: true });
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(20));
    await s.page.getByRole("button", { name: "Next" }).click();
    await eventually(async () => expect((await listCalls(s)).length).toBe(2));
    await pauseClock(s.page);
    const search = s.page.getByRole("textbox", { name: "Search transcripts" });

    // Typing and clearing again within 220 ms triggers no reload.
    await search.pressSequentially("mee");
    await s.page.clock.runFor(100);
    await search.fill("");
    await s.page.clock.runFor(1000);
    await settle(s.page);
    expect((await listCalls(s)).length).toBe(2);

    await search.fill("meeting");
    await s.page.clock.runFor(219);
    await settle(s.page);
    expect((await listCalls(s)).length).toBe(2);
    await s.page.clock.runFor(2);
    await eventually(async () => expect((await listCalls(s)).at(-1)).toEqual({ query: "meeting", limit: 20, offset: 0 }));
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(1));
    expect(await s.page.getByTestId("row-body").textContent()).toBe("Meeting notes for Friday");

    // Clearing the field shows every row again from page 1.
    await search.fill("");
    await s.page.clock.runFor(221);
    await eventually(async () => expect((await listCalls(s)).at(-1)).toEqual({ query: null, limit: 20, offset: 0 }));
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(20));
    expect(await s.page.getByTestId("history-page-label").textContent()).toBe("Page 1 of 2 · 25 total");
  });

  test("a search that finds nothing says so", async () => {
    const s = await openPage({ history: rows(2) });
    await s.page.getByRole("textbox", { name: "Search transcripts" }).fill("zebra");
    await s.page.getByTestId("history-no-matches").waitFor();
    expect(await linesOf(s.page.getByTestId("history-no-matches"))).toEqual(["No matches", "Try a different search term."]);
  });
});

describe("rows", () => {
  const now = new Date("2025-03-12T15:30:00+01:00");
  const history = [
    row(6, { createdAt: "2025-03-12T13:05:00+00:00", text: "one two three", durationMs: 2540, canRetry: true }),
    row(5, { createdAt: "2025-03-12T08:00:00+00:00", text: "", status: "cancelled", model: "whisper-1" }),
    row(4, { createdAt: "2025-03-11T09:00:00+00:00", text: "", status: "error", error: "Invalid API key", model: "gpt-4o-transcribe", durationMs: null }),
    row(3, { createdAt: "2025-03-09T09:00:00+00:00", text: "", status: "ok" }),
    row(2, { createdAt: "2024-12-31T09:00:00+00:00", text: "last year", status: "weird" }),
  ];

  test("are grouped by local day and show their chips, badges and bodies", async () => {
    const s = await openPage({ history }, { fakeClock: true, beforeLoad: (p) => p.clock.setSystemTime(now) });
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(5));
    expect(await s.page.getByTestId("day-label").allTextContents()).toEqual([
      "Today",
      "Yesterday",
      "Sunday, March 9",
      "Tuesday, December 31, 2024",
    ]);
    const card = (id: number) => s.page.locator(`[data-row-id="${id}"]`);
    const chips = async (id: number) => card(id).locator("[data-testid^=chip-]").allTextContents();
    expect(await card(6).getByTestId("row-time").textContent()).toBe("2:05 PM");
    expect(await chips(6)).toEqual(["2.5s", "3 words", "Mini", "Done", "Audio saved"]);
    expect(await chips(5)).toEqual(["2.5s", "Cancelled"]);
    expect(await card(5).getByTestId("row-body").textContent()).toBe("Couldn't transcribe");
    expect(await card(5).getAttribute("data-muted")).toBe("true");
    expect(await card(6).getAttribute("data-muted")).toBeNull();
    expect(await chips(4)).toEqual(["Full", "Failed"]);
    expect(await card(4).getByTestId("row-body").textContent()).toBe("Invalid API key");
    expect(await card(3).getByTestId("row-body").textContent()).toBe("—");
    expect(await chips(2)).toEqual(["2.5s", "2 words", "Mini", "Weird"]);
    // Only a row with saved audio offers Retry; rows without text cannot be edited, copied or pasted.
    expect(await card(6).getByRole("button", { name: "Retry" }).count()).toBe(1);
    expect(await card(2).getByRole("button", { name: "Retry" }).count()).toBe(0);
    for (const name of ["Edit", "Copy", "Paste"]) {
      expect(await card(5).getByRole("button", { name }).isDisabled()).toBe(true);
      expect(await card(6).getByRole("button", { name }).isDisabled()).toBe(false);
    }
  });

  test("texts and errors are shown as text, never as markup", async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const s = await openPage({
      history: [row(2, { text: evil }), row(1, { text: "", status: "error", error: `<b>${evil}</b>` })],
    });
    await eventually(async () => expect(await s.page.getByTestId("row-body").allTextContents()).toEqual([evil, `<b>${evil}</b>`]));
    expect(await s.page.locator("[data-testid=row-body] img, [data-testid=row-body] b").count()).toBe(0);
    expect(await s.page.evaluate(() => (window as any).__pwned)).toBeUndefined();
  });
});

describe("row actions", () => {
  test("edit saves the new text, closes the editor and reloads; a failure keeps it open", async () => {
    const s = await openPage({ history: [row(2, { text: "helo world" }), row(1)] });
    const card = (id: number) => s.page.locator(`[data-row-id="${id}"]`);
    await card(2).getByRole("button", { name: "Edit" }).click();
    const box = card(2).getByRole("textbox", { name: "Transcript text" });
    expect(await box.inputValue()).toBe("helo world");
    expect(await box.getAttribute("rows")).toBe("4");
    expect(await card(1).getByRole("button", { name: "Edit" }).isDisabled()).toBe(true);

    await s.core(`core.fail("update_transcript", "Not found", true)`);
    await box.fill("hello world");
    await card(2).getByRole("button", { name: "Save" }).click();
    await eventually(async () => expect(await s.page.getByTestId("history-error").textContent()).toBe("Not found"));
    expect(await box.count()).toBe(1);

    await s.core(`core.hold("update_transcript")`);
    await card(2).getByRole("button", { name: "Save" }).click();
    await eventually(async () => expect(await card(2).getByRole("button", { name: "Saving dictation" }).isDisabled()).toBe(true));
    await s.core(`core.release("update_transcript")`);
    await eventually(async () => expect(await box.count()).toBe(0));
    await eventually(async () => expect(await card(2).getByTestId("row-body").textContent()).toBe("hello world"));
    expect((await s.calls("update_transcript")).at(-1)).toEqual({ id: 2, text: "hello world" });
    await eventually(async () => expect(await s.page.getByTestId("toast").textContent()).toBe("Saved. No new vocabulary from this edit."));
  });

  test("cancel closes the editor without saving", async () => {
    const s = await openPage({ history: [row(1)] });
    await s.page.getByRole("button", { name: "Edit" }).click();
    await s.page.getByRole("textbox", { name: "Transcript text" }).fill("changed");
    await s.page.getByRole("button", { name: "Cancel" }).click();
    expect(await s.page.getByTestId("row-body").textContent()).toBe("Dictation number 1");
    expect(await s.calls("update_transcript")).toEqual([]);
  });

  test("retry reads Retrying…, blocks other retries and reloads; a failure is shown on its row after the reload", async () => {
    const s = await openPage({ history: [row(2, { canRetry: true, text: "", status: "error", error: "Timeout" }), row(1, { canRetry: true })], retryText: "Recovered words" });
    const card = (id: number) => s.page.locator(`[data-row-id="${id}"]`);
    await s.core(`core.hold("retry_transcript_cmd")`);
    await card(2).getByRole("button", { name: "Retry" }).click();
    await eventually(async () => expect(await card(2).getByRole("button", { name: "Retrying dictation" }).isDisabled()).toBe(true));
    expect(await card(1).getByRole("button", { name: "Retry" }).isDisabled()).toBe(true);
    expect(await card(1).getByRole("button", { name: "Delete" }).isDisabled()).toBe(true);
    await s.core(`core.release("retry_transcript_cmd")`);
    await eventually(async () => expect(await card(2).getByTestId("row-body").textContent()).toBe("Recovered words"));
    expect(await card(1).getByRole("button", { name: "Retry" }).isDisabled()).toBe(false);
    expect(await s.calls("retry_transcript_cmd")).toEqual([{ id: 2 }]);

    await s.core(`core.fail("retry_transcript_cmd", "No saved audio for this entry")`);
    const before = (await s.calls("list_history")).length;
    await card(1).getByRole("button", { name: "Retry" }).click();
    await eventually(async () => expect(await card(1).getByTestId("row-error").textContent()).toBe("No saved audio for this entry"));
    expect((await s.calls("list_history")).length).toBeGreaterThan(before);
    expect(await s.page.getByTestId("history-error").count()).toBe(0);
    expect(await card(2).getByTestId("row-error").count()).toBe(0);
    // The next retry starts afresh.
    await s.core(`core.unfail("retry_transcript_cmd")`);
    await card(1).getByRole("button", { name: "Retry" }).click();
    await eventually(async () => expect(await card(1).getByTestId("row-error").count()).toBe(0));
  });

  test("a failed retry far down the list is told on its row, in view", async () => {
    const WINDOW = { width: 960, height: 680 };
    const history = Array.from({ length: 20 }, (_, i) => row(20 - i, { canRetry: true }));
    const s = await openPage({ history, fail: { retry_transcript_cmd: "Audio file is missing" } }, { viewport: WINDOW });
    const last = s.page.locator('[data-row-id="1"]');
    await last.getByRole("button", { name: "Retry" }).click();
    const error = last.getByTestId("row-error");
    await eventually(async () => expect(await error.textContent()).toBe("Audio file is missing"));
    expect(await error.getAttribute("role")).toBe("alert");
    const box = (await error.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(WINDOW.height);
    expect(await s.page.getByTestId("history-error").count()).toBe(0);
  });

  test("delete asks in place; Confirm deletes and reloads, a failure keeps the question open", async () => {
    const s = await openPage({ history: [row(2), row(1)] });
    const card = (id: number) => s.page.locator(`[data-row-id="${id}"]`);
    await card(2).getByRole("button", { name: "Delete" }).click();
    await card(2).getByTestId("delete-confirm").waitFor();
    await card(2).getByRole("button", { name: "Cancel" }).click();
    expect(await card(2).getByTestId("delete-confirm").count()).toBe(0);

    await s.core(`core.fail("delete_transcript", "database is locked", true)`);
    await card(2).getByRole("button", { name: "Delete" }).click();
    await card(2).getByRole("button", { name: "Confirm" }).click();
    await eventually(async () => expect(await s.calls("delete_transcript")).toEqual([{ id: 2 }]));
    expect(await card(2).getByTestId("delete-confirm").count()).toBe(1);
    expect(await s.page.getByTestId("history-error").count()).toBe(0);

    await card(2).getByRole("button", { name: "Confirm" }).click();
    await eventually(async () => expect(await s.page.getByTestId("history-row").count()).toBe(1));
    expect(await s.page.getByTestId("row-body").textContent()).toBe("Dictation number 1");
  });

  test("copy and paste confirm for 1800 ms; their errors show above the list", async () => {
    const s = await openPage({ history: [row(1)] }, { fakeClock: true });
    await s.page.getByTestId("history-row").waitFor();
    await pauseClock(s.page);
    await s.page.getByRole("button", { name: "Copy" }).click();
    await s.page.getByRole("button", { name: "Copied" }).waitFor();
    expect(await s.page.getByRole("button", { name: "Copied" }).getAttribute("title")).toBe("Copied");
    await s.page.clock.runFor(1790);
    expect(await s.page.getByRole("button", { name: "Copied" }).count()).toBe(1);
    await s.page.clock.runFor(20);
    await s.page.getByRole("button", { name: "Copy" }).waitFor();

    await s.page.getByRole("button", { name: "Paste" }).click();
    await s.page.getByRole("button", { name: "Pasted" }).waitFor();
    await s.page.clock.runFor(1810);
    await s.page.getByRole("button", { name: "Paste" }).waitFor();
    expect(await s.calls("paste_transcript")).toEqual([{ id: 1 }]);

    await s.core(`core.fail("copy_transcript", "Clipboard unavailable")`);
    await s.page.getByRole("button", { name: "Copy" }).click();
    await eventually(async () => expect(await s.page.getByTestId("history-error").textContent()).toBe("Clipboard unavailable"));
    expect(await s.page.getByRole("button", { name: "Copied" }).count()).toBe(0);
  });
});

describe("empty states", () => {
  test("first use without a key: no search field, the hint and Add API key", async () => {
    const s = await openPage({ config: { apiKey: "  ", hotkeys: { pushToTalk: "Ctrl+Shift+K", handsFree: "Ctrl+Win+Space", pasteLast: "Shift+Alt+Z", cancel: "Escape" } } });
    const empty = s.page.getByTestId("history-empty");
    await empty.waitFor();
    await eventually(async () => expect(await linesOf(empty)).toEqual(["Ready when you are", "Press Ctrl+Shift+K and speak.", "Add API key"]));
    expect(await s.page.getByRole("textbox", { name: "Search transcripts" }).count()).toBe(0);
    expect(await s.page.getByTestId("history-subtitle").textContent()).toBe("Recent dictations");
    await s.page.getByRole("button", { name: "Add API key" }).click();
    await eventually(async () => expect(await s.page.locator("main [data-page]").getAttribute("data-page")).toBe("settings"));
  });

  test("with a key there is no Add API key button; a failed get_config keeps the placeholder text", async () => {
    const s = await openPage({});
    await s.page.getByTestId("history-empty").waitFor();
    await eventually(async () => expect(await linesOf(s.page.getByTestId("history-empty"))).toEqual(["Ready when you are", "Press Ctrl+Super and speak."]));

    const f = await openPage({ fail: { get_config: "broken" } });
    await f.page.getByTestId("history-empty").waitFor();
    expect(await linesOf(f.page.getByTestId("history-empty"))).toEqual(["Ready when you are", "Press Ctrl+Alt+Space and speak."]);
  });

  test("a failing list shows its error text", async () => {
    const s = await openPage({ fail: { list_history: "SQLite open: disk I/O error" } });
    await eventually(async () => expect(await s.page.getByTestId("history-error").textContent()).toBe("SQLite open: disk I/O error"));
  });
});
