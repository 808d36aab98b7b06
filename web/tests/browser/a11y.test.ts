// axe-core over every page, dialog and state of the page a user meets, at the main window's size.
import { describe, expect, test } from "vitest";
import { HISTORY, IMPORTED, USAGE, VOCAB, WINDOW, dialog, heading, nav, range } from "./fixtures";
import { axeFindings, boundaryContrastOf, buttonNames, eventually, openPage, row, useBrowser, type FakeCoreOptions, type Session } from "./harness";

useBrowser();

/** Impacts that fail the check; the heading rules are held to it too, whatever impact axe gives them. */
const FAILING_IMPACTS = ["serious", "critical"];
const HEADING_RULES = ["page-has-heading-one", "heading-order"];

interface Scene {
  name: string;
  fake?: FakeCoreOptions;
  /** Brings the page to the state to check and waits until it is shown. */
  show: (s: Session) => Promise<unknown>;
}

const SCENES: Scene[] = [
  { name: "History with rows", fake: { history: HISTORY }, show: (s) => s.page.getByTestId("history-row").first().waitFor() },
  { name: "History, first use without a key", fake: { config: { apiKey: "" } }, show: (s) => s.page.getByRole("button", { name: "Add API key" }).waitFor() },
  {
    name: "History with a failed retry",
    fake: { history: HISTORY, fail: { retry_transcript_cmd: "No saved audio for this entry" } },
    show: async (s) => {
      await s.page.locator('[data-row-id="8"]').getByRole("button", { name: "Retry" }).click();
      await s.page.getByText("No saved audio for this entry").waitFor();
    },
  },
  {
    name: "History, editing and confirming a delete",
    fake: { history: HISTORY },
    show: async (s) => {
      await s.page.locator('[data-row-id="8"]').getByRole("button", { name: "Edit" }).click();
      await s.page.locator('[data-row-id="5"]').getByRole("button", { name: "Delete" }).click();
      await s.page.getByRole("button", { name: "Confirm" }).waitFor();
    },
  },
  { name: "Usage", fake: { usage: USAGE }, show: async (s) => (await nav(s, "Usage"), s.page.getByTestId("usage-headline").waitFor()) },
  {
    name: "Usage before the first dictation",
    fake: { usage: { ...USAGE, all: range(0, 0, 0, 0) } },
    show: async (s) => (await nav(s, "Usage"), s.page.getByTestId("usage-empty").waitFor()),
  },
  { name: "Profiles", fake: { config: { usageProfile: "programmer" } }, show: async (s) => (await nav(s, "Profiles"), s.page.getByTestId("preset-panel").waitFor()) },
  { name: "Profiles, custom", fake: { config: { usageProfile: "custom" } }, show: async (s) => (await nav(s, "Profiles"), s.page.getByTestId("custom-profile").waitFor()) },
  {
    name: "Vocabulary with suggestions",
    fake: { config: { ...IMPORTED, vocab: VOCAB }, suggestions: { Postgres: ["post grass", "postgress"] } },
    show: async (s) => {
      await nav(s, "Vocabulary");
      const term = s.page.locator('[data-term="Postgres"]').getByRole("textbox", { name: "Correct spelling" });
      await term.focus();
      await term.blur();
      await s.page.getByTestId("vocab-suggestions").waitFor();
    },
  },
  { name: "Vocabulary, empty", fake: { config: { ...IMPORTED, vocab: [] } }, show: async (s) => (await nav(s, "Vocabulary"), s.page.getByTestId("vocab-empty").waitFor()) },
  { name: "Account, signed out", show: async (s) => (await nav(s, "Account"), s.page.getByTestId("account-sign-in").waitFor()) },
  {
    name: "Account, signed in",
    fake: { session: { signedIn: true, email: "ada@example.com" } },
    show: async (s) => (await nav(s, "Account"), s.page.getByTestId("account-session").waitFor()),
  },
  {
    name: "Settings",
    fake: { config: { bridge: { enabled: true, port: 47831, token: "vo_0123456789abcdef0123456789abcdef" } }, bridgeStatus: { extensionConnected: true } },
    show: async (s) => {
      await nav(s, "Settings");
      await s.page.getByRole("button", { name: "Developer" }).click();
      await s.page.getByTestId("bridge-status").waitFor();
    },
  },
  { name: "Settings without a key", fake: { config: { apiKey: "" } }, show: async (s) => (await nav(s, "Settings"), s.page.getByTestId("api-key-panel").waitFor()) },
  {
    name: "Settings with a shortcut problem",
    show: async (s) => {
      await nav(s, "Settings");
      await heading(s, "Shortcuts");
      await s.emit("hotkey-error", "Two shortcuts can't be the same: Push-to-talk and Hands-free are both Ctrl+Win. Change one of them.");
      await s.page.getByText("Shortcut problem").first().waitFor();
    },
  },
  {
    name: "Settings, capturing a shortcut",
    show: async (s) => {
      await nav(s, "Settings");
      await s.page.getByTestId("shortcut-hands-free").click();
      await s.page.getByText("Press keys…").first().waitFor();
    },
  },
  {
    name: "the model dialog",
    show: async (s) => {
      await nav(s, "Settings");
      await s.page.getByRole("button", { name: /^Model/ }).click();
      await dialog(s, "Transcription model");
      await s.page.locator('[data-model="whisper-1"]').hover();
      await s.page.getByTestId("model-details").waitFor();
    },
  },
  {
    name: "the language dialog",
    show: async (s) => (await nav(s, "Settings"), await s.page.getByRole("button", { name: /^Language/ }).click(), dialog(s, "Languages")),
  },
  {
    name: "the microphone dialog",
    fake: { devices: [{ id: "", name: "Auto-detect", isDefault: false }, { id: "usb", name: "USB Mic", isDefault: true }] },
    show: async (s) => (await nav(s, "Settings"), await s.page.getByRole("button", { name: "Change" }).click(), dialog(s, "Microphone")),
  },
  {
    name: "the microphone dialog with a preview error",
    fake: { fail: { start_mic_preview: "Microphone is busy" } },
    show: async (s) => {
      await nav(s, "Settings");
      await s.page.getByRole("button", { name: "Change" }).click();
      await s.page.getByTestId("mic-error").waitFor();
    },
  },
  {
    name: "the sort dialog",
    fake: { config: { ...IMPORTED, vocab: VOCAB } },
    show: async (s) => (await nav(s, "Vocabulary"), await s.page.getByRole("button", { name: /^Sort/ }).click(), dialog(s, "Sort vocabulary")),
  },
  { name: "the collapsed sidebar", show: async (s) => (await s.page.getByRole("button", { name: "Collapse sidebar" }).click(), s.page.getByRole("button", { name: "Expand sidebar" }).waitFor()) },
  ...(["Copied", "Paste blocked by the focused app", "Invalid API key", "Press Ctrl+Win to dictate"] as const).map((text) => ({
    name: `the toast “${text}”`,
    show: async (s: Session) => (await heading(s, "History"), await s.emit("toast", text), s.page.getByTestId("toast").waitFor()),
  })),
  ...(["welcome", "profile", "apiKey", "mic", "practice", "ready"] as const).map((step) => ({
    name: `the coach at ${step}`,
    fake: { config: { onboardingCompletedAt: null, apiKey: step === "apiKey" ? "" : "sk-test-key" } },
    show: async (s: Session) => {
      const coach = s.page.getByTestId("coach");
      // A saved key skips the key step.
      const path = step === "apiKey" ? ["welcome", "profile", "apiKey"] : ["welcome", "profile", "mic", "practice", "ready"];
      for (const id of path.slice(0, path.indexOf(step) + 1)) {
        await eventually(async () => expect(await coach.getAttribute("data-step")).toBe(id));
        if (id === step) break;
        if (id === "practice") {
          for (const phase of ["recording", "processing", "idle"]) await s.emit("status", { phase, message: "" });
          await s.emit("overlay", { phase: "done", message: "Pasted", recordSource: null });
        }
        await coach.getByRole("button", { name: "Continue" }).click();
      }
    },
  })),
  {
    name: "the coach after a failed take",
    fake: { config: { onboardingCompletedAt: null } },
    show: async (s: Session) => {
      const coach = s.page.getByTestId("coach");
      for (const id of ["welcome", "profile", "mic"]) {
        await eventually(async () => expect(await coach.getAttribute("data-step")).toBe(id));
        await coach.getByRole("button", { name: "Continue" }).click();
      }
      await eventually(async () => expect(await coach.getAttribute("data-step")).toBe("practice"));
      await s.emit("status", { phase: "recording", message: "" });
      await s.emit("overlay", { phase: "error", message: "Invalid API key", recordSource: null });
      await coach.getByRole("button", { name: "Back to key" }).waitFor();
    },
  },
  ...(
    [
      ["idle, hovered", { phase: "idle", message: "Idle", recordSource: null }],
      ["recording", { phase: "recording", message: "", recordSource: "ptt" }],
      ["recording hands-free", { phase: "recording", message: "", recordSource: "handsfree" }],
      ["processing", { phase: "processing", message: "Transcribing…", recordSource: null }],
      ["done", { phase: "done", message: "", recordSource: null }],
      ["learned", { phase: "learned", message: "Learned “Postgres”", recordSource: null }],
      ["empty", { phase: "empty", message: "", recordSource: null }],
      ["mic muted", { phase: "mic_muted", message: "", recordSource: null }],
      ["error", { phase: "error", message: "Mic error", recordSource: null }],
    ] as const
  ).map(([name, overlay]) => ({
    name: `the pill, ${name}`,
    fake: { label: "overlay" as const, overlay },
    show: async (s: Session) => {
      await s.page.getByTestId("pill-mark").waitFor();
      await s.emit("overlay-hover", true);
      await s.page.getByTestId("pill-stack").waitFor();
    },
  })),
];

describe("accessibility", () => {
  test.each(SCENES.map((scene) => [scene.name, scene] as const))("%s has no serious or critical axe violation", async (_name, scene) => {
    const s = await openPage(scene.fake ?? {}, { viewport: WINDOW });
    await scene.show(s);
    // The pill's window is a status mark, not a document with headings.
    const headingRules = scene.fake?.label === "overlay" ? [] : HEADING_RULES;
    const findings = await axeFindings(s.page);
    const failing = findings.filter((f) => FAILING_IMPACTS.includes(f.impact) || headingRules.includes(f.rule));
    expect(failing).toEqual([]);
  });
});


describe("control boundaries", () => {
  test.each([
    ["Settings", { config: { bridge: { enabled: true, port: 47831, token: "vo_0123456789abcdef0123456789abcdef" } } }, "Settings", "Behavior"],
    ["the programmer panel of Profiles", { config: { usageProfile: "programmer" } }, "Profiles", "Programmer preset"],
  ] as const)("every switch on %s, off or on, stands out 3:1 from its card", async (_what, fake, page, shownHeading) => {
    const s = await openPage(fake, { viewport: WINDOW });
    await nav(s, page);
    await heading(s, shownHeading);
    const tracks = s.page.locator(".mantine-Switch-input:not(:disabled) + .mantine-Switch-track");
    await eventually(async () => expect(await tracks.count()).toBeGreaterThan(0));
    const checked = await s.page.locator(".mantine-Switch-input:not(:disabled)").evaluateAll((els) => els.map((e) => (e as HTMLInputElement).checked));
    // Both states are measured.
    expect(checked).toContain(false);
    if (page === "Settings") expect(checked).toContain(true);
    for (let i = 0; i < (await tracks.count()); i++) {
      expect(await boundaryContrastOf(tracks.nth(i)), `switch ${i} (${checked[i] ? "on" : "off"})`).toBeGreaterThanOrEqual(3);
    }
  });
});

// A screen reader lists a page's buttons apart from their rows: each row's buttons say which row
// they act on, so no two buttons of a page read alike, and each still reads as its visible label.
describe("row buttons", () => {
  const at = (minute: number, second = 0) => `2025-03-12T${String(8 + Math.floor(minute / 60)).padStart(2, "0")}:${String(minute % 60).padStart(2, "0")}:${String(second).padStart(2, "0")}+00:00`;
  // A full page of rows: two takes of one minute that failed alike, one text said twice.
  const ROWS = [
    row(20, { createdAt: at(40, 30), text: "", status: "error", error: "No speech detected", canRetry: true }),
    row(19, { createdAt: at(40, 5), text: "", status: "error", error: "No speech detected", canRetry: true }),
    row(18, { createdAt: at(39), text: "Sounds good." }),
    row(17, { createdAt: at(35), text: "Sounds good." }),
    ...Array.from({ length: 16 }, (_, i) => row(16 - i, { createdAt: at(30 - i), text: `Note ${16 - i}: ${"and so on ".repeat(6)}` })),
  ];
  const duplicates = (names: string[]) => names.filter((n, i) => names.indexOf(n) !== i);

  test.each([
    [
      "History with a full page of rows, one being edited and one asking to delete",
      { history: ROWS },
      async (s: Session) => {
        await s.page.getByTestId("history-row").nth(19).waitFor();
        await s.page.locator('[data-row-id="18"]').getByRole("button", { name: "Edit" }).click();
        await s.page.locator('[data-row-id="17"]').getByRole("button", { name: "Delete" }).click();
        await s.page.getByTestId("delete-confirm").waitFor();
      },
      [
        "Retry dictation from 9:40:30 AM: No speech detected",
        "Edit dictation from 9:39:00 AM: Sounds good.",
        "Save dictation from 9:39:00 AM: Sounds good.",
        "Cancel editing dictation from 9:39:00 AM: Sounds good.",
        "Delete dictation from 9:35:00 AM: Sounds good.",
        "Confirm deleting dictation from 9:35:00 AM: Sounds good.",
        "Copy dictation from 9:30:00 AM: Note 16: and so on and so on and so on a…",
      ],
    ],
    [
      "Vocabulary with a full page of terms and the suggestions of two",
      {
        config: { ...IMPORTED, vocab: ["Slack", "Notion", "Postgres", "Kubernetes", "Figma", "Jira", "Vercel", "Zod"].map((term, i) => ({ term, misspellings: [], addedAt: i })) },
        suggestions: { Slack: ["slak", "slac"], Notion: ["nocean"] },
      },
      async (s: Session) => {
        await s.page.getByRole("navigation").getByRole("button", { name: "Vocabulary" }).click();
        for (const term of ["Slack", "Notion"]) {
          const field = s.page.locator(`[data-term="${term}"]`).getByRole("textbox", { name: "Correct spelling" });
          await field.focus();
          await field.blur();
          await s.page.locator(`[data-term="${term}"]`).getByTestId("vocab-suggestions").waitFor();
        }
      },
      ["Remove term Slack", "Add slak to Slack", "Add all suggestions to Slack", "Remove term Kubernetes", "Add all suggestions to Notion"],
    ],
  ] as const)("%s", async (_name, fake, show, expected) => {
    const s = await openPage(fake as FakeCoreOptions, { viewport: WINDOW });
    await show(s);
    const names = await buttonNames(s.page);
    expect(duplicates(names)).toEqual([]);
    for (const name of expected) expect(names).toContain(name);
    expect(await axeFindings(s.page, ["label-content-name-mismatch"])).toEqual([]);
  });
});
