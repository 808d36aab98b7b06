import { describe, expect, test } from "vitest";
import { eventually, openPage, useBrowser, type Session } from "./harness";

useBrowser();

// A term an MCP client adds after the page first read the record, before the page saves.
const ADDED_ELSEWHERE = { term: "Helm", misspellings: [], addedAt: 9 };
const IMPORTED = { generalVocabSeedImported: true, devVocabSeedImported: true, writerVocabSeedImported: true, chatVocabSeedImported: true };

const go = async (s: Session, name: string) => {
  await s.page.getByRole("navigation").getByRole("button", { name }).click();
  await s.page.getByRole("heading", { name, exact: true }).waitFor();
};
const addElsewhere = (s: Session) => s.core(`core.state.config.vocab.push(${JSON.stringify(ADDED_ELSEWHERE)})`);

interface Case {
  name: string;
  config: Record<string, unknown>;
  /** Brings the page to where it has read the record once. */
  open: (s: Session) => Promise<void>;
  /** Makes the page save. */
  save: (s: Session) => Promise<void>;
}

const CASES: Case[] = [
  {
    name: "a vocabulary edit",
    config: { ...IMPORTED, vocab: [{ term: "Cursor", misspellings: [], addedAt: 5 }] },
    open: async (s) => {
      await go(s, "Vocabulary");
      await s.page.locator('[data-testid="vocab-card"][data-term="Cursor"]').waitFor();
    },
    save: (s) =>
      s.page.locator('[data-testid="vocab-card"][data-term="Cursor"]').getByRole("textbox", { name: "Also fix" }).fill("curser"),
  },
  {
    name: "the packs the Vocabulary page loads when it opens",
    config: { usageProfile: "balanced", vocab: [] },
    open: (s) => s.page.getByRole("heading", { name: "History" }).waitFor(),
    save: (s) => go(s, "Vocabulary"),
  },
  {
    name: "a profile chosen on Profiles",
    config: { ...IMPORTED, usageProfile: "balanced" },
    open: async (s) => {
      await go(s, "Profiles");
      await s.page.locator('[data-profile="writer"]').waitFor();
    },
    save: (s) => s.page.locator('[data-profile="writer"]').click(),
  },
  {
    name: "the Composer switch on Profiles",
    config: { ...IMPORTED, usageProfile: "programmer" },
    open: async (s) => {
      await go(s, "Profiles");
      await s.page.getByRole("switch", { name: "Chat polish in Composer" }).waitFor();
    },
    save: (s) => s.page.getByRole("switch", { name: "Chat polish in Composer" }).click({ force: true }),
  },
  {
    name: "the coach's profile step",
    config: { onboardingCompletedAt: null, usageProfile: "balanced" },
    open: async (s) => {
      const coach = s.page.getByTestId("coach");
      await coach.getByRole("button", { name: "Continue" }).click();
      await eventually(async () => expect(await coach.getAttribute("data-step")).toBe("profile"));
    },
    save: (s) => s.page.getByTestId("coach").getByRole("button", { name: "Continue" }).click(),
  },
];

describe("every page that saves the record names the record it read", () => {
  test.each(CASES)("$name", async ({ config, open, save }) => {
    const s = await openPage({ config });
    await open(s);
    await addElsewhere(s);
    await save(s);
    await eventually(async () => expect(await s.calls("save_config")).toHaveLength(1));
    const [{ cfg, base }] = await s.calls("save_config");
    // The base is the record the page read just before it saved, which holds the term added
    // meanwhile; the core keeps what comes after it.
    expect(base, "the save names no base").toBeDefined();
    expect(base.vocab.map((v: { term: string }) => v.term)).toContain(ADDED_ELSEWHERE.term);
    expect(cfg.vocab.map((v: { term: string }) => v.term)).toContain(ADDED_ELSEWHERE.term);
  });
});
