// The Vocabulary page's cards: ordering, filtering, paging and turning them back into entries.
import type { VocabEntry } from "../types";

export interface VocabCard {
  id: string;
  term: string;
  /** The misspellings as one comma-separated text, as the user edits them. */
  misspellings: string;
  suggestions: string[];
  addedAt: number;
  /** Added during this visit and not yet given a term: stays on top of the list. */
  fresh: boolean;
}

export type SortOrder = "newest" | "oldest" | "az" | "za";

export const SORT_ORDERS: { id: SortOrder; label: string; sublabel: string }[] = [
  { id: "newest", label: "Newest first", sublabel: "Recently added on top" },
  { id: "oldest", label: "Oldest first", sublabel: "First added on top" },
  { id: "az", label: "A to Z", sublabel: "Alphabetical" },
  { id: "za", label: "Z to A", sublabel: "Reverse alphabetical" },
];

export const VOCAB_PAGE_SIZE = 8;
/** The time an entry without a positive `addedAt` counts as added at. */
export const UNKNOWN_ADDED_AT = 1_000_000_000_000;

let counter = 0;
export function newCardId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  counter += 1;
  return `card-${Date.now()}-${counter}`;
}

export function vocabKey(term: string): string {
  return term.trim().toLowerCase();
}

export function cardFromEntry(e: VocabEntry): VocabCard {
  return {
    id: newCardId(),
    term: e.term,
    misspellings: (e.misspellings ?? []).join(", "),
    suggestions: [],
    addedAt: typeof e.addedAt === "number" && e.addedAt > 0 ? e.addedAt : UNKNOWN_ADDED_AT,
    fresh: false,
  };
}

export function splitMisspellings(text: string): string[] {
  return text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

function compareTerms(a: VocabCard, b: VocabCard): number {
  return collator.compare(a.term, b.term);
}

/** The cards to show, in order: fresh cards first as they stand, then the others sorted. */
export function visibleCards(cards: VocabCard[], search: string, order: SortOrder): VocabCard[] {
  const q = search.trim().toLowerCase();
  const matches = (c: VocabCard) =>
    q === "" || c.term.toLowerCase().includes(q) || c.misspellings.toLowerCase().includes(q);
  const fresh = cards.filter((c) => c.fresh && matches(c));
  const rest = cards.filter((c) => !c.fresh && matches(c));
  rest.sort((a, b) => {
    switch (order) {
      case "newest":
        return b.addedAt - a.addedAt || compareTerms(a, b);
      case "oldest":
        return a.addedAt - b.addedAt || compareTerms(a, b);
      case "az":
        return compareTerms(a, b);
      case "za":
        return compareTerms(b, a);
    }
  });
  return [...fresh, ...rest];
}

export function vocabPageCount(count: number): number {
  return Math.max(1, Math.ceil(count / VOCAB_PAGE_SIZE));
}

/** The stored entries of the cards; cards without a term are left out. */
export function entriesFromCards(cards: VocabCard[], now: number): VocabEntry[] {
  const out: VocabEntry[] = [];
  for (const c of cards) {
    const term = c.term.trim();
    if (term === "") continue;
    out.push({ term, misspellings: splitMisspellings(c.misspellings), addedAt: c.addedAt > 0 ? c.addedAt : now });
  }
  return out;
}

/**
 * Merges the page's entries with the vocabulary stored now. `seen` is the vocabulary as the page
 * last read or wrote it: a stored term the page has not seen was added elsewhere meanwhile (a
 * learned correction, the MCP tool) and is kept, and so is a misspelling added elsewhere to a
 * term the page has; a term the page has seen but no longer holds was removed by the user.
 */
export function mergeWithStored(page: VocabEntry[], stored: VocabEntry[], seen: VocabEntry[]): VocabEntry[] {
  const seenByKey = new Map(seen.map((e) => [vocabKey(e.term), e]));
  const result = page.map((e) => ({ ...e, misspellings: [...e.misspellings] }));
  const byKey = new Map(result.map((e) => [vocabKey(e.term), e]));
  for (const s of stored) {
    const key = vocabKey(s.term);
    if (key === "") continue;
    const before = seenByKey.get(key);
    const mine = byKey.get(key);
    if (!mine) {
      if (before) continue; // removed on this page
      const added = { term: s.term, misspellings: [...(s.misspellings ?? [])], addedAt: s.addedAt };
      result.push(added);
      byKey.set(key, added);
      continue;
    }
    const known = new Set((before?.misspellings ?? []).map((m) => m.toLowerCase()));
    for (const m of s.misspellings ?? []) {
      const lower = m.toLowerCase();
      if (known.has(lower)) continue; // the page saw it; the user may have removed it
      if (mine.misspellings.some((x) => x.toLowerCase() === lower)) continue;
      mine.misspellings.push(m);
    }
  }
  return result;
}

/** Suggestions to offer: the answer without texts the card already has (compared lower-cased). */
export function newSuggestions(answer: string[], misspellingsText: string): string[] {
  const have = new Set(splitMisspellings(misspellingsText).map((m) => m.toLowerCase()));
  return answer.filter((s) => !have.has(s.toLowerCase()));
}

export function addSuggestion(misspellingsText: string, suggestion: string): string {
  const list = splitMisspellings(misspellingsText);
  if (list.some((m) => m.toLowerCase() === suggestion.toLowerCase())) return list.join(", ");
  return [...list, suggestion].join(", ");
}

export function addAllSuggestions(misspellingsText: string, suggestions: string[]): string {
  let text = misspellingsText;
  for (const s of suggestions) text = addSuggestion(text, s);
  return text;
}
