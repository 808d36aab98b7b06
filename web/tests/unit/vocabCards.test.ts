import { describe, expect, test } from "vitest";
import {
  addAllSuggestions,
  addSuggestion,
  cardFromEntry,
  entriesFromCards,
  mergeWithStored,
  newSuggestions,
  visibleCards,
  type VocabCard,
} from "../../src/vocabulary/cards";
import type { VocabEntry } from "../../src/types";

const card = (term: string, addedAt: number, fields: Partial<VocabCard> = {}): VocabCard => ({
  id: term, term, misspellings: "", suggestions: [], addedAt, fresh: false, ...fields,
});
const e = (term: string, misspellings: string[] = [], addedAt = 10): VocabEntry => ({ term, misspellings, addedAt });

describe("card order and filter", () => {
  const cards = [card("beta", 2), card("Álpha", 3), card("gamma", 1), card("", 9, { fresh: true, id: "new" }), card("alpha2", 3)];
  test.each([
    ["newest", ["new", "Álpha", "alpha2", "beta", "gamma"]],
    ["oldest", ["new", "gamma", "beta", "Álpha", "alpha2"]],
    ["az", ["new", "Álpha", "alpha2", "beta", "gamma"]],
    ["za", ["new", "gamma", "beta", "alpha2", "Álpha"]],
  ] as const)("%s", (order, ids) => {
    expect(visibleCards(cards, "", order).map((c) => c.id)).toEqual(ids);
  });

  test("the search matches terms and misspellings, lower-cased", () => {
    const list = [card("Postgres", 1, { misspellings: "post gre" }), card("Docker", 2)];
    expect(visibleCards(list, "  GRE ", "az").map((c) => c.term)).toEqual(["Postgres"]);
    expect(visibleCards(list, "dock", "az").map((c) => c.term)).toEqual(["Docker"]);
  });

  test("an entry without a positive time counts as added at 1000000000000 ms", () => {
    expect(cardFromEntry(e("React", [], 0)).addedAt).toBe(1_000_000_000_000);
    expect(cardFromEntry(e("React", ["reakt", "re act"], 7))).toMatchObject({ addedAt: 7, misspellings: "reakt, re act" });
  });
});

describe("cards to entries", () => {
  test("terms trimmed, misspellings split and trimmed, empty terms left out, missing times set now", () => {
    expect(
      entriesFromCards([card("  Cursor ", 5, { misspellings: " curser, ,courser ," }), card("   ", 6), card("New", 0)], 99),
    ).toEqual([e("Cursor", ["curser", "courser"], 5), e("New", [], 99)]);
  });
});

describe("merging with the stored vocabulary", () => {
  test.each<[string, VocabEntry[], VocabEntry[], VocabEntry[], VocabEntry[]]>([
    ["a term learned elsewhere is kept", [e("A")], [e("A"), e("Learned")], [e("A")], [e("A"), e("Learned")]],
    ["a term removed on the page stays removed", [e("A")], [e("A"), e("B")], [e("A"), e("B")], [e("A")]],
    ["a misspelling learned elsewhere joins the page's entry", [e("A", ["x"])], [e("a", ["y", "z"])], [e("A", ["z"])], [e("A", ["x", "y"])]],
    ["the page's own edit wins", [e("A", ["new"])], [e("A", ["old"])], [e("A", ["old"])], [e("A", ["new"])]],
  ])("%s", (_n, page, stored, seen, expected) => {
    expect(mergeWithStored(page, stored, seen)).toEqual(expected);
  });
});

describe("suggestions", () => {
  test("offered suggestions leave out what the card has; chips add once", () => {
    expect(newSuggestions(["post gre", "Postgress", "pg"], "POST GRE, x")).toEqual(["Postgress", "pg"]);
    expect(addSuggestion("a, b", "B")).toBe("a, b");
    expect(addSuggestion("a", "c")).toBe("a, c");
    expect(addSuggestion("", "c")).toBe("c");
    expect(addAllSuggestions("a", ["b", "B", "c", "A"])).toBe("a, b, c");
  });
});
