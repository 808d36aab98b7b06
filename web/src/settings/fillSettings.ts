// The Settings page's view of the settings record: values a record may lack are filled in.
import { normalizeShortcut } from "../shortcuts";
import type { AppConfig } from "../types";
import { DEFAULT_HOTKEYS } from "../pill/pillModel";

type Loose = Partial<AppConfig> & Record<string, unknown>;

const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
const text = (v: unknown, d: string) => (typeof v === "string" ? v : d);

/** Fills what the page relies on; every other key of the record is kept as it came. */
export function fillSettings(raw: unknown): AppConfig {
  const cfg = { ...((raw ?? {}) as Loose) };
  const hotkeys = (cfg.hotkeys ?? {}) as Partial<AppConfig["hotkeys"]>;
  const bridge = (cfg.bridge ?? {}) as Partial<AppConfig["bridge"]>;
  const cursor = (cfg.cursorIntegration ?? {}) as Partial<AppConfig["cursorIntegration"]>;
  return {
    ...(cfg as AppConfig),
    usageProfile: text(cfg.usageProfile, "") === "" ? "balanced" : (cfg.usageProfile as string),
    vocabInPrompt: bool(cfg.vocabInPrompt, false),
    aiPolish: bool(cfg.aiPolish, false),
    autoLearnVocab: bool(cfg.autoLearnVocab, false),
    devVocabSeedImported: bool(cfg.devVocabSeedImported, false),
    generalVocabSeedImported: bool(cfg.generalVocabSeedImported, false),
    writerVocabSeedImported: bool(cfg.writerVocabSeedImported, false),
    chatVocabSeedImported: bool(cfg.chatVocabSeedImported, false),
    spokenSymbols: bool(cfg.spokenSymbols, false),
    inputDevice: text(cfg.inputDevice, ""),
    vocab: Array.isArray(cfg.vocab) ? cfg.vocab : [],
    bridge: {
      ...bridge,
      enabled: bool(bridge.enabled, false),
      port: typeof bridge.port === "number" ? bridge.port : 47831,
      token: text(bridge.token, ""),
    },
    cursorIntegration: {
      ...cursor,
      preferExtensionInsert: bool(cursor.preferExtensionInsert, true),
      chatPolishInProgrammer: bool(cursor.chatPolishInProgrammer, false),
      terminalTrailingNewline: bool(cursor.terminalTrailingNewline, false),
    },
    hotkeys: {
      pushToTalk: normalizeShortcut(text(hotkeys.pushToTalk, DEFAULT_HOTKEYS.pushToTalk)),
      handsFree: normalizeShortcut(text(hotkeys.handsFree, DEFAULT_HOTKEYS.handsFree)),
      pasteLast: normalizeShortcut(text(hotkeys.pasteLast, DEFAULT_HOTKEYS.pasteLast)),
      cancel: normalizeShortcut(text(hotkeys.cancel, DEFAULT_HOTKEYS.cancel)),
    },
  };
}
