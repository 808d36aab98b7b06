import { describe, expect, test } from "vitest";
import { applyUsageProfile, detectUsageProfile, mergeTermPack } from "../../src/profiles/applyProfile";
import { PRESETS } from "../../src/profiles/presets";
import { TERM_PACKS } from "../../src/profiles/termPacks";
import { fillSettings } from "../../src/settings/fillSettings";
import type { AppConfig, VocabEntry } from "../../src/types";

const base = (fields: Partial<AppConfig> = {}): AppConfig => fillSettings({
  apiKey: "", model: "gpt-4o-mini-transcribe", language: "en", vocabPrompt: "", vocab: [],
  fillerCleanup: true, vocabInPrompt: false, aiPolish: false, autoLearnVocab: false,
  usageProfile: "balanced", spokenSymbols: false, ...fields,
});
const five = (c: AppConfig) => [c.model, c.fillerCleanup, c.vocabInPrompt, c.aiPolish, c.autoLearnVocab];
const pack = (id: string) => TERM_PACKS.find((p) => p.id === id)!;

describe("presets", () => {
  test.each([
    ["cheapest", ["gpt-4o-mini-transcribe", false, false, false, false], false],
    ["balanced", ["gpt-4o-mini-transcribe", true, false, false, false], false],
    ["premium", ["gpt-4o-transcribe", true, false, true, true], true],
    ["programmer", ["gpt-4o-mini-transcribe", false, false, false, false], false],
    ["writer", ["gpt-4o-mini-transcribe", true, false, true, false], true],
    ["conversationalist", ["gpt-4o-mini-transcribe", true, false, true, false], false],
  ])("%s sets its five values and spoken symbols", (id, values, symbols) => {
    const applied = applyUsageProfile(id, base({ spokenSymbols: false, usageProfile: "custom" }));
    expect(five(applied)).toEqual(values);
    expect(applied.usageProfile).toBe(id);
    expect(applied.spokenSymbols).toBe(symbols);
  });

  test.each([
    ["balanced", true, true],
    ["conversationalist", true, true],
    ["cheapest", true, true],
    ["programmer", true, false],
    ["premium", false, true],
    ["writer", false, true],
  ])("%s with spoken symbols %s leaves them %s", (id, before, after) => {
    expect(applyUsageProfile(id, base({ spokenSymbols: before })).spokenSymbols).toBe(after);
  });

  test("the display order and labels", () => {
    expect(PRESETS.map((p) => `${p.label} (${p.sublabel})`)).toEqual([
      "Cheapest (Lowest cost)", "Balanced (Recommended)", "Premium (Best accuracy)",
      "Programmer (Low-cost · dev preset)", "Writer (Prose & business writing)", "Conversationalist (Messages & chat)",
    ]);
  });
});

describe("detectUsageProfile", () => {
  test.each([
    ["balanced", {}, "balanced"],
    ["balanced", { aiPolish: true }, "custom"],
    ["cheapest", { fillerCleanup: false }, "cheapest"],
    ["programmer", { fillerCleanup: false }, "programmer"],
    ["balanced", { model: "whisper-1" }, "custom"],
    ["custom", {}, "custom"],
    ["nonsense", {}, "custom"],
    ["premium", { model: "gpt-4o-transcribe", aiPolish: true, autoLearnVocab: true }, "premium"],
  ])("%s with %j → %s", (profile, fields, expected) => {
    expect(detectUsageProfile(base({ usageProfile: profile, ...fields }))).toBe(expected);
  });

  test("AI polish on while Balanced makes it custom; choosing Balanced again turns polish off", () => {
    const polished = base({ aiPolish: true });
    expect(detectUsageProfile(polished)).toBe("custom");
    expect(applyUsageProfile("balanced", { ...polished, usageProfile: "custom" }).aiPolish).toBe(false);
  });
});

describe("term packs", () => {
  test.each([
    ["general", "Common terms pack", "generalVocabSeedImported", ["balanced"], 22],
    ["writer", "Writer term pack", "writerVocabSeedImported", ["writer", "premium"], 22],
    ["chat", "Chat & messaging pack", "chatVocabSeedImported", ["conversationalist"], 18],
    ["dev", "Developer term pack", "devVocabSeedImported", ["programmer"], 26],
  ])("%s: %s", (id, title, flag, profiles, count) => {
    const p = pack(id);
    expect([p.title, p.flag, p.profiles, p.entries.length]).toEqual([title, flag, profiles, count]);
  });

  test("pack entries are copied exactly", () => {
    expect(pack("dev").entries.find((e) => e.term === "Postgres")!.misspellings).toEqual(["post gre", "postgress", "PostgreSQL"]);
    expect(pack("chat").entries[0]).toEqual({ term: "WhatsApp", misspellings: ["what's app", "whats app", "wats app", "what app"] });
    expect(pack("general").entries.slice(0, 2)).toEqual([{ term: "Velmora Ondrel", misspellings: [] }, { term: "Velmora", misspellings: [] }]);
    expect(pack("writer").entries.at(-1)).toEqual({ term: "Velmora Ondrel", misspellings: [] });
  });

  test("Programmer, Balanced, Programmer again merge each pack once", () => {
    let c = applyUsageProfile("programmer", base());
    const afterDev = c.vocab.length;
    expect(afterDev).toBe(26);
    c = applyUsageProfile("balanced", c);
    const afterGeneral = c.vocab.length;
    c = applyUsageProfile("programmer", c);
    expect(c.vocab.length).toBe(afterGeneral);
    expect([c.devVocabSeedImported, c.generalVocabSeedImported, c.writerVocabSeedImported]).toEqual([true, true, false]);
    // GitHub, API, Paystack and Velmora Ondrel are in both packs and stay single entries.
    expect(c.vocab.filter((e) => e.term === "GitHub")).toHaveLength(1);
    expect(afterGeneral).toBe(26 + 22 - 4);
  });

  test("custom merges no pack", () => {
    expect(applyUsageProfile("custom", base()).vocab).toEqual([]);
  });
});

describe("mergeTermPack", () => {
  const entry = (term: string, misspellings: string[] = [], addedAt = 5): VocabEntry => ({ term, misspellings, addedAt });
  test.each<[string, VocabEntry[], { term: string; misspellings: string[] }[], VocabEntry[]]>([
    [
      "an existing term in other case keeps its spelling and gains only new misspellings",
      [entry("whatsapp", ["whats app"])],
      [{ term: "WhatsApp", misspellings: ["what's app", "WHATS APP"] }],
      [entry("whatsapp", ["whats app", "what's app"])],
    ],
    [
      "a new term is appended with addedAt 0 and a copy of its misspellings",
      [entry("Foo")],
      [{ term: "React", misspellings: [] }],
      [entry("Foo"), { term: "React", misspellings: [], addedAt: 0 }],
    ],
    [
      "terms are trimmed, empty ones dropped, and a later duplicate takes the first one's place",
      [entry(" Git "), entry(""), entry("Zed"), entry("git", ["get"], 9)],
      [],
      [entry("git", ["get"], 9), entry("Zed")],
    ],
    [
      "a misspelling equal to the term is not added",
      [entry("Docker")],
      [{ term: "Docker", misspellings: ["docker", "dokker"] }],
      [entry("Docker", ["dokker"])],
    ],
    [
      "pack entries with a blank term are skipped",
      [],
      [{ term: "  ", misspellings: ["x"] }],
      [],
    ],
    [
      "a pack rule that turns back a correction the user taught is left out of a new entry",
      [entry("team's", ["Teams"])],
      [{ term: "Teams", misspellings: ["team's", "teems"] }],
      [entry("team's", ["Teams"]), { term: "Teams", misspellings: ["teems"], addedAt: 0 }],
    ],
    [
      "and out of an existing one, in any case",
      [entry("Teams"), entry(" TEAM'S ", [" teams "])],
      [{ term: "Teams", misspellings: ["team's", "teems"] }],
      [entry("Teams", ["teems"]), entry("TEAM'S", [" teams "])],
    ],
  ])("%s", (_name, list, packEntries, expected) => {
    expect(mergeTermPack(list, packEntries)).toEqual(expected);
  });

  test("the input list is not changed", () => {
    const list = [entry("whatsapp", ["whats app"])];
    mergeTermPack(list, pack("general").entries);
    expect(list).toEqual([entry("whatsapp", ["whats app"])]);
  });
});
