// Contrast of the texts the user reads, and the headings and dialog buttons that assistive
// technology reads, at the main window's size.
import type { Locator } from "playwright-core";
import { describe, expect, test } from "vitest";
import { HISTORY, IMPORTED, USAGE, VOCAB, WINDOW, heading, nav } from "./fixtures";
import { contrastOf, eventually, openPage, useBrowser, type FakeCoreOptions, type Session } from "./harness";

useBrowser();

interface ContrastCase {
  what: string;
  fake?: FakeCoreOptions;
  show: (s: Session) => Promise<unknown>;
  texts: (s: Session) => Locator[];
}

const pillChip = (phase: string): ContrastCase => ({
  what: `the pill's ${phase} chip`,
  fake: { label: "overlay", overlay: { phase, message: "", recordSource: null } },
  show: (s) => s.page.getByTestId("pill-chip").waitFor(),
  texts: (s) => [s.page.getByTestId("pill-chip")],
});

const CONTRAST: ContrastCase[] = [
  {
    what: "hints and descriptions on Settings",
    show: async (s) => (await nav(s, "Settings"), heading(s, "Shortcuts")),
    texts: (s) => [
      s.page.getByText("Key, shortcuts, and behavior — changes save as you go"),
      s.page.getByText("Click a field, then press the keys. Esc cancels only while recording."),
      s.page.getByText("Presets live under Profiles"),
      s.page.getByText("Insert text into the focused app after dictation"),
    ],
  },
  {
    what: "the usage tiles' labels, on the highlighted tile too",
    fake: { usage: USAGE },
    show: async (s) => (await nav(s, "Usage"), s.page.getByTestId("usage-headline").waitFor()),
    texts: (s) => [
      s.page.locator('[data-tile="Today"]').getByText("Since midnight"),
      s.page.locator('[data-tile="Today"] [data-stat="Dictations"]').getByText("Dictations"),
      s.page.locator('[data-tile="This week"]').getByText("Since Monday"),
      s.page.getByTestId("usage-headline-line"),
    ],
  },
  {
    what: "the history's badges, on plain and muted rows",
    fake: { history: HISTORY },
    show: (s) => s.page.getByTestId("history-row").first().waitFor(),
    texts: (s) => {
      const card = (id: number) => s.page.locator(`[data-row-id="${id}"]`);
      return [
        card(8).getByTestId("chip-status"),
        card(8).getByTestId("chip-audio"),
        card(8).getByTestId("chip-model"),
        card(6).getByTestId("chip-status"),
        card(6).getByTestId("chip-audio"),
        card(6).getByTestId("row-body"),
        card(7).getByTestId("chip-status"),
        card(5).getByTestId("chip-status"),
        s.page.getByTestId("day-label").first(),
      ];
    },
  },
  {
    what: "the Active badge and the active card's sublabel",
    fake: { config: { usageProfile: "programmer" } },
    show: async (s) => (await nav(s, "Profiles"), s.page.getByText("Active", { exact: true }).waitFor()),
    texts: (s) => {
      const card = s.page.locator('[data-profile="programmer"]');
      return [card.getByText("Active", { exact: true }), card.getByText("Low-cost · dev preset")];
    },
  },
  {
    what: "the first-use button",
    fake: { config: { apiKey: "" } },
    show: (s) => s.page.getByRole("button", { name: "Add API key" }).waitFor(),
    texts: (s) => [s.page.getByRole("button", { name: "Add API key" }), s.page.getByText("Press Ctrl+Super and speak.")],
  },
  ...["processing", "recording", "done", "learned", "empty", "error"].map(pillChip),
];

describe("text contrast", () => {
  test.each(CONTRAST.map((c) => [c.what, c] as const))("%s: the text reaches 4.5:1", async (_what, c) => {
    const s = await openPage(c.fake ?? {}, { viewport: WINDOW });
    await c.show(s);
    for (const text of c.texts(s)) {
      await text.waitFor();
      expect(await contrastOf(text), await text.innerText()).toBeGreaterThanOrEqual(4.5);
    }
  });
});

/** The visible headings in document order, as [level, text]. */
async function outline(s: Session): Promise<[number, string][]> {
  return s.page.locator("h1, h2, h3, h4, h5, h6").evaluateAll((els) =>
    els
      .filter((e) => e.checkVisibility({ visibilityProperty: true }))
      .map((e) => [Number(e.tagName[1]), (e.textContent ?? "").trim()] as [number, string]),
  );
}

describe("document structure", () => {
  const byTestId = (id: string) => (s: Session) => s.page.getByTestId(id).first();
  test.each([
    ["History", "with rows", { history: HISTORY }, byTestId("history-row")],
    ["History", "at first use", { config: { apiKey: "" } }, byTestId("history-empty")],
    ["History", "under the coach", { config: { onboardingCompletedAt: null } }, byTestId("coach")],
    ["Usage", "with figures", { usage: USAGE }, byTestId("usage-headline")],
    ["Profiles", "with a preset's panel", { config: { usageProfile: "writer", spokenSymbols: true } }, byTestId("preset-panel")],
    ["Vocabulary", "empty", { config: { ...IMPORTED, vocab: [] } }, byTestId("vocab-empty")],
    ["Account", "signed out", {}, byTestId("account-sign-in")],
    ["Account", "signed in", { session: { signedIn: true, email: "ada@example.com" } }, byTestId("account-session")],
    ["Settings", "with a key", {}, (s: Session) => s.page.getByRole("button", { name: "Developer" })],
    ["Settings", "without a key", { config: { apiKey: "" } }, byTestId("api-key-panel")],
  ] as const)("%s %s is titled by its one h1, and no heading level is skipped", async (name, _state, fake, shown) => {
    const s = await openPage(fake as FakeCoreOptions, { viewport: WINDOW });
    if (name !== "History") await nav(s, name);
    await heading(s, name);
    await shown(s).waitFor();
    const headings = await outline(s);
    expect(headings[0]).toEqual([1, name]);
    expect(headings.filter(([level]) => level === 1)).toHaveLength(1);
    headings.forEach(([level], i) => {
      if (i > 0) expect(level, `${JSON.stringify(headings[i])} after ${JSON.stringify(headings[i - 1])}`).toBeLessThanOrEqual(headings[i - 1][0] + 1);
    });
  });

  test.each([
    ["Transcription model", "Settings", (s: Session) => s.page.getByRole("button", { name: /^Model/ }).click()],
    ["Languages", "Settings", (s: Session) => s.page.getByRole("button", { name: /^Language/ }).click()],
    ["Microphone", "Settings", (s: Session) => s.page.getByRole("button", { name: "Change" }).click()],
    ["Sort vocabulary", "Vocabulary", (s: Session) => s.page.getByRole("button", { name: /^Sort/ }).click()],
  ] as const)("the %s dialog's close button is named, and closes it", async (title, page, open) => {
    const s = await openPage({ config: { ...IMPORTED, vocab: VOCAB } }, { viewport: WINDOW });
    await nav(s, page);
    await heading(s, page);
    await open(s);
    const d = s.page.getByRole("dialog", { name: title });
    await d.waitFor();
    // The cross in the dialog's header (the language dialog also has a Close button at its foot).
    await d.locator(".mantine-Modal-header").getByRole("button", { name: "Close", exact: true }).click();
    await eventually(async () => expect(await s.page.getByRole("dialog").count()).toBe(0));
  });
});

/** The top edges of the matched elements, in whole pixels. */
const tops = (l: Locator) => l.evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));

describe("rows that line up", () => {
  test("the three number fields of Behavior sit in one line, and so do their labels", async () => {
    const s = await openPage({}, { viewport: WINDOW });
    await nav(s, "Settings");
    const behavior = s.page.getByRole("region", { name: "Behavior" });
    await behavior.waitFor();
    const fields = behavior.locator("input[type=number]");
    expect(await fields.count()).toBe(3);
    expect(new Set(await tops(fields)).size).toBe(1);
    expect(new Set(await tops(behavior.locator(".mantine-TextInput-label"))).size).toBe(1);
    // The hint stays with its field, just under it.
    const field = (await behavior.getByRole("spinbutton", { name: "Ignore clips shorter than" }).boundingBox())!;
    const hint = (await behavior.getByText("Milliseconds", { exact: true }).boundingBox())!;
    expect(hint.y).toBeGreaterThanOrEqual(field.y + field.height);
    expect(hint.y - (field.y + field.height)).toBeLessThan(12);
  });

  test.each([{ width: 960, height: 680 }, { width: 1200, height: 900 }])(
    "profile cards of one row start their titles in one line (%j)",
    async (viewport) => {
      const s = await openPage({ config: { usageProfile: "balanced" } }, { viewport });
      await nav(s, "Profiles");
      await s.page.getByTestId("preset-panel").waitFor();
      const cards = s.page.locator("[data-profile]");
      expect(await cards.count()).toBe(6);
      const rows = new Map<number, number[]>();
      const cardTops = await tops(cards);
      const titleTops = await tops(s.page.locator("[data-profile] > :first-child"));
      cardTops.forEach((top, i) => rows.set(top, [...(rows.get(top) ?? []), titleTops[i]]));
      expect(rows.size).toBeLessThan(6);
      for (const titles of rows.values()) expect(new Set(titles).size, JSON.stringify([...rows])).toBe(1);
    },
  );
});
