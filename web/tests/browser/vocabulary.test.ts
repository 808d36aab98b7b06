import { describe, expect, test } from "vitest";
import { eventually, linesOf, openPage, pauseClock, settle, useBrowser, type Session } from "./harness";

useBrowser();

const entry = (term: string, addedAt: number, misspellings: string[] = []) => ({ term, misspellings, addedAt });
// Packs already imported, so opening the page saves nothing by itself.
const IMPORTED = { generalVocabSeedImported: true, devVocabSeedImported: true, writerVocabSeedImported: true, chatVocabSeedImported: true };

async function openVocabulary(config: Record<string, unknown>, options: Parameters<typeof openPage>[1] = {}) {
  const s = await openPage({ config: { ...IMPORTED, ...config } }, options);
  await s.page.getByRole("navigation").getByRole("button", { name: "Vocabulary" }).click();
  await s.page.getByRole("heading", { name: "Vocabulary" }).waitFor();
  return s;
}

const saves = async (s: Session) => (await s.calls("save_config")).map((a) => a.cfg);
const terms = (s: Session) => s.page.getByTestId("vocab-card").evaluateAll((els) => els.map((e) => e.getAttribute("data-term")));
const card = (s: Session, term: string) => s.page.locator(`[data-testid="vocab-card"][data-term="${term}"]`);

describe("vocabulary page", () => {
  test("opening it merges the current profile's packs once and saves them", async () => {
    const s = await openPage({ config: { usageProfile: "", vocab: [entry("whatsapp", 5, ["whats app"])] } });
    await s.page.getByRole("navigation").getByRole("button", { name: "Vocabulary" }).click();
    await eventually(async () => expect((await saves(s)).length).toBe(1));
    const saved = (await saves(s))[0];
    expect(saved.generalVocabSeedImported).toBe(true);
    expect(saved.vocabPrompt).toBe("");
    expect(saved.vocab[0]).toEqual(entry("whatsapp", 5, ["whats app", "what's app"]));
    expect(saved.vocab).toHaveLength(22);
    // Pack entries have no time of their own; they sort as added at 1000000000000 ms.
    expect(saved.vocab.find((v: any) => v.term === "Gmail").addedAt).toBe(0);
  });

  test("edits save 450 ms after the last one; each edit restarts the wait", async () => {
    const s = await openVocabulary({ vocab: [entry("Cursor", 5)] }, { fakeClock: true });
    await card(s, "Cursor").waitFor();
    await pauseClock(s.page);
    const misspellings = card(s, "Cursor").getByRole("textbox", { name: "Also fix" });
    await misspellings.fill("curser");
    await s.page.clock.runFor(400);
    await misspellings.fill("curser, courser");
    await s.page.clock.runFor(440);
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
    await s.page.clock.runFor(20);
    await eventually(async () => expect((await saves(s)).length).toBe(1));
    expect((await saves(s))[0].vocab).toEqual([entry("Cursor", 5, ["curser", "courser"])]);
  });

  test("sorting, searching and paging by 8", async () => {
    const vocab = Array.from({ length: 10 }, (_, i) => entry(`Term${String.fromCharCode(74 - i)}`, 100 + i));
    const s = await openVocabulary({ vocab });
    await eventually(async () => expect((await terms(s)).length).toBe(8));
    expect((await terms(s))[0]).toBe("TermA"); // newest first
    const label = s.page.getByTestId("vocab-page-label");
    expect(await label.textContent()).toBe("Page 1 of 2 · 10 terms");
    await s.page.getByRole("button", { name: "Next" }).click();
    expect(await terms(s)).toEqual(["TermI", "TermJ"]);

    await s.page.getByRole("button", { name: "Sort: Newest first" }).click();
    const dialog = s.page.getByRole("dialog", { name: "Sort vocabulary" });
    expect(await linesOf(dialog)).toContain("Newest first is the default");
    await dialog.locator('[data-sort="za"]').click();
    await eventually(async () => expect((await terms(s))[0]).toBe("TermJ"));
    expect(await label.textContent()).toBe("Page 1 of 2 · 10 terms");

    await s.page.getByRole("button", { name: "Sort: Z to A" }).click();
    await s.page.getByRole("dialog").locator('[data-sort="oldest"]').click();
    await eventually(async () => expect((await terms(s))[0]).toBe("TermJ"));
    await s.page.getByRole("button", { name: "Next" }).click();
    await s.page.getByRole("textbox", { name: "Search" }).fill("termc");
    await eventually(async () => expect(await terms(s)).toEqual(["TermC"]));
    expect(await s.page.getByTestId("vocab-pagination").count()).toBe(0);
    await s.page.getByRole("textbox", { name: "Search" }).fill("nothing");
    await eventually(async () => expect(await s.page.getByTestId("vocab-no-matches").textContent()).toBe("No terms match “nothing”."));
  });

  test("a new card stays on top until it has a term; erased terms leave the stored vocabulary", async () => {
    const s = await openVocabulary({ vocab: [entry("Alpha", 5), entry("Beta", 6)] });
    await card(s, "Beta").waitFor();
    await s.page.getByRole("button", { name: "Add term" }).click();
    expect(await terms(s)).toEqual(["", "Beta", "Alpha"]);
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);

    await card(s, "").getByRole("textbox", { name: "Correct spelling" }).fill("  Zed ");
    await card(s, "  Zed ").getByRole("textbox", { name: "Correct spelling" }).blur();
    await eventually(async () => expect((await saves(s)).length).toBe(1));
    expect((await saves(s))[0].vocab.map((v: any) => v.term)).toEqual(["Alpha", "Beta", "Zed"]);
    await eventually(async () => expect(await terms(s)).toEqual(["Zed", "Beta", "Alpha"]));

    await card(s, "Alpha").getByRole("textbox", { name: "Correct spelling" }).fill("");
    await eventually(async () => expect((await saves(s)).length).toBe(2));
    expect((await saves(s))[1].vocab.map((v: any) => v.term)).toEqual(["Beta", "Zed"]);
  });

  test("suggestions appear after the term loses the focus; chips and Add all add them", async () => {
    const s = await openPage({
      config: { ...IMPORTED, vocab: [entry("Postgres", 5, ["post gre"])] },
      suggestions: { Postgres: ["post gre", "post grass", "postgress", "Post Grass"] },
    });
    await s.page.getByRole("navigation").getByRole("button", { name: "Vocabulary" }).click();
    const term = card(s, "Postgres").getByRole("textbox", { name: "Correct spelling" });
    await term.focus();
    await term.blur();
    const chips = card(s, "Postgres").getByTestId("vocab-suggestions");
    await chips.waitFor();
    expect(await chips.getByRole("button").allTextContents()).toEqual(["+ post grass", "+ postgress", "+ Post Grass", "Add all"]);
    expect(await s.calls("suggest_vocab_misspellings")).toEqual([{ term: "Postgres" }]);
    await chips.getByRole("button", { name: "Add postgress to Postgres" }).click();
    const also = card(s, "Postgres").getByRole("textbox", { name: "Also fix" });
    expect(await also.inputValue()).toBe("post gre, postgress");
    await chips.getByRole("button", { name: "Add all" }).click();
    expect(await also.inputValue()).toBe("post gre, postgress, post grass");
    expect(await card(s, "Postgres").getByTestId("vocab-suggestions").count()).toBe(0);
    await eventually(async () => expect((await saves(s)).at(-1)?.vocab[0].misspellings).toEqual(["post gre", "postgress", "post grass"]));
  });

  test("removing a card saves at once; a failed save shows its text", async () => {
    const s = await openVocabulary({ vocab: [entry("Alpha", 5), entry("Beta", 6)] });
    await s.core(`core.hold("save_config")`);
    await card(s, "Alpha").getByRole("button", { name: "Remove term" }).click();
    await eventually(async () => expect(await s.page.getByRole("button", { name: "Add term" }).isDisabled()).toBe(true));
    await s.core(`core.release("save_config")`);
    await eventually(async () => expect(await s.page.getByRole("button", { name: "Add term" }).isDisabled()).toBe(false));
    expect((await saves(s))[0].vocab.map((v: any) => v.term)).toEqual(["Beta"]);

    await s.core(`core.fail("save_config", "Could not write config.json")`);
    await card(s, "Beta").getByRole("button", { name: "Remove term" }).click();
    await eventually(async () => expect(await s.page.getByTestId("vocab-message").textContent()).toBe("Could not write config.json"));
  });

  test("terms learned or added elsewhere are kept by the page's saves and shown", async () => {
    const s = await openVocabulary({ vocab: [entry("Alpha", 5)] });
    await card(s, "Alpha").waitFor();
    // Learned while the page is open, announced with config-changed: the page takes it.
    await s.core(`(core.state.config.vocab.push({ term: "Learned", misspellings: ["lerned"], addedAt: 9 }), core.emit("config-changed", core.state.config.hotkeys))`);
    await eventually(async () => expect(await terms(s)).toEqual(["Learned", "Alpha"]));
    // Added through MCP without an event, plus a misspelling learned for a term the page shows.
    await s.core(`(core.state.config.vocab.push({ term: "FromMcp", misspellings: [], addedAt: 10 }), core.state.config.vocab[0].misspellings.push("alfa"))`);
    await card(s, "Alpha").getByRole("textbox", { name: "Also fix" }).fill("alpah");
    await eventually(async () => expect((await saves(s)).length).toBe(1));
    expect((await saves(s))[0].vocab).toEqual([
      entry("Alpha", 5, ["alpah", "alfa"]),
      entry("Learned", 9, ["lerned"]),
      entry("FromMcp", 10),
    ]);
    await eventually(async () => expect(await terms(s)).toEqual(["FromMcp", "Learned", "Alpha"]));
  });

  test("an empty vocabulary invites the first term", async () => {
    const s = await openVocabulary({ vocab: [] });
    const empty = s.page.getByTestId("vocab-empty");
    await empty.waitFor();
    expect(await linesOf(empty)).toEqual(["No terms yet", "Add names, brands, and jargon Velmora Ondrel should get right.", "Add your first term"]);
    await empty.getByRole("button", { name: "Add your first term" }).click();
    expect(await terms(s)).toEqual([""]);
  });
});
