// Applying and recognising usage profiles, and merging term packs into the vocabulary.
import type { AppConfig, VocabEntry } from "../types";
import { findPreset, type ProfileId } from "./presets";
import { packsOfProfile, type PackEntry } from "./termPacks";

function vocabKey(term: string): string {
  return term.trim().toLowerCase();
}

/** Merges a pack into a vocabulary list; entries already present only gain missing misspellings. */
export function mergeTermPack(list: VocabEntry[], pack: PackEntry[]): VocabEntry[] {
  const index = new Map<string, VocabEntry>();
  // "wrong\0term" for every correction the list already makes.
  const corrections = new Set<string>();
  for (const entry of list) {
    const key = vocabKey(entry.term);
    if (key === "") continue;
    // A later entry with the same key takes over the earlier one's position (Map keeps it).
    index.set(key, { term: entry.term.trim(), misspellings: [...entry.misspellings], addedAt: entry.addedAt });
    for (const m of entry.misspellings) corrections.add(`${vocabKey(m)}\0${key}`);
  }
  for (const packEntry of pack) {
    const key = vocabKey(packEntry.term);
    if (key === "") continue;
    // A pack rule that turns back a correction the user taught ("team's" -> "Teams" after
    // "Teams" -> "team's" was learned) would undo it in every dictation: the user's word wins.
    const rules = packEntry.misspellings.filter((m) => !corrections.has(`${key}\0${vocabKey(m)}`));
    const existing = index.get(key);
    if (!existing) {
      index.set(key, { term: packEntry.term, misspellings: rules, addedAt: 0 });
      continue;
    }
    for (const m of rules) {
      const lower = m.toLowerCase();
      if (lower === key) continue;
      if (existing.misspellings.some((x) => x.toLowerCase() === lower)) continue;
      existing.misspellings.push(m);
    }
  }
  return Array.from(index.values());
}

/** The preset whose five values the record still has, by its stored `usageProfile`; else "custom". */
export function detectUsageProfile(cfg: AppConfig): ProfileId {
  const preset = findPreset(cfg.usageProfile);
  if (!preset) return "custom";
  const v = preset.values;
  const same =
    cfg.model === v.model &&
    cfg.fillerCleanup === v.fillerCleanup &&
    cfg.vocabInPrompt === v.vocabInPrompt &&
    cfg.aiPolish === v.aiPolish &&
    cfg.autoLearnVocab === v.autoLearnVocab;
  return same ? preset.id : "custom";
}

/** Merges the not yet imported packs of a profile and marks them imported. */
export function importProfilePacks(id: string, cfg: AppConfig): AppConfig {
  let next = cfg;
  for (const pack of packsOfProfile(id)) {
    if (next[pack.flag]) continue;
    next = { ...next, vocab: mergeTermPack(next.vocab, pack.entries), [pack.flag]: true };
  }
  return next;
}

export function applyUsageProfile(id: string, cfg: AppConfig): AppConfig {
  let next: AppConfig = { ...cfg };
  const preset = findPreset(id);
  if (id !== "custom" && preset) next = { ...next, ...preset.values };
  if (preset && preset.spokenSymbols !== null) next.spokenSymbols = preset.spokenSymbols;
  next.usageProfile = id;
  if (id !== "custom") next = importProfilePacks(id, next);
  next.usageProfile = detectUsageProfile(next);
  return next;
}
