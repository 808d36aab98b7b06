// JSON forms of the records exchanged with the core, as the core writes them.

export interface Hotkeys {
  pushToTalk: string;
  handsFree: string;
  pasteLast: string;
  cancel: string;
}

export interface BridgeConfig {
  enabled: boolean;
  port: number;
  token: string;
}

export interface CursorIntegrationConfig {
  preferExtensionInsert: boolean;
  chatPolishInProgrammer: boolean;
  terminalTrailingNewline: boolean;
}

export interface VocabEntry {
  term: string;
  misspellings: string[];
  addedAt: number;
}

/** The settings record; the page always sends it back whole, unknown keys included. */
export interface AppConfig {
  apiKey: string;
  model: string;
  language: string;
  vocabPrompt: string;
  vocab: VocabEntry[];
  hotkeys: Hotkeys;
  launchAtLogin: boolean;
  soundEffects: boolean;
  autoPaste: boolean;
  restoreClipboard: boolean;
  minRecordingMs: number;
  maxRecordingMs: number;
  keepAudio: boolean;
  audioRetentionDays: number;
  fillerCleanup: boolean;
  muteMediaWhileRecording: boolean;
  usageProfile: string;
  vocabInPrompt: boolean;
  migratedSttVocabPromptOff?: boolean;
  migratedToxicVocabPurgeV1?: boolean;
  aiPolish: boolean;
  autoLearnVocab: boolean;
  devVocabSeedImported: boolean;
  generalVocabSeedImported: boolean;
  writerVocabSeedImported: boolean;
  chatVocabSeedImported: boolean;
  spokenSymbols: boolean;
  inputDevice: string;
  bridge: BridgeConfig;
  cursorIntegration: CursorIntegrationConfig;
  onboardingCompletedAt?: string | null;
}

export type Phase = "idle" | "recording" | "processing";

export interface StatusEvent {
  phase: Phase;
  message: string;
}

export interface OverlayState {
  phase: string;
  message: string;
  recordSource: "ptt" | "handsfree" | null;
}

export interface VocabLearned {
  term: string;
  misspelling: string;
}

export interface TranscriptRow {
  id: number;
  createdAt: string;
  text: string;
  durationMs: number | null;
  model: string | null;
  language: string | null;
  source: string | null;
  bytes: number | null;
  status: string;
  error: string | null;
  audioPath: string | null;
  canRetry: boolean;
}

export interface HistoryPage {
  rows: TranscriptRow[];
  total: number;
}

export interface UsageRange {
  words: number;
  dictations: number;
  failed: number;
  minutes: number;
  costUsd: number | null;
  sttCostUsd: number | null;
  polishCostUsd: number | null;
}

export interface UsageStats {
  day: UsageRange;
  week: UsageRange;
  month: UsageRange;
  all: UsageRange;
  dayLabel: string;
  weekLabel: string;
  monthLabel: string;
  activeDays: number;
  rangeLabel: string;
  avgDailyCostUsd: number | null;
  projectedMonthCostUsd: number | null;
}

export interface DictationMetric {
  ts: string;
  durationMs: number;
  encodeMs: number;
  sttMs: number;
  uploadBytes: number;
  status: string;
  model: string;
  error?: string | null;
  delivery?: string | null;
}

export interface InputDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

export interface BridgeStatus {
  enabled: boolean;
  port: number;
  serverRunning: boolean;
  extensionConnected: boolean;
  lastSeenMsAgo: number | null;
  focus: string | null;
}

export interface AccountStatus {
  signedIn: boolean;
  email: string | null;
}

export type PageName = "history" | "usage" | "profiles" | "vocabulary" | "account" | "settings";
