// Usage profiles: named presets of five settings, the spoken-symbols switch for some of them,
// and the term packs each one loads.

export const MODEL_MINI = "gpt-4o-mini-transcribe";
export const MODEL_FULL = "gpt-4o-transcribe";

export type PresetId = "cheapest" | "balanced" | "premium" | "programmer" | "writer" | "conversationalist";
export type ProfileId = PresetId | "custom";

export interface PresetValues {
  model: string;
  fillerCleanup: boolean;
  vocabInPrompt: boolean;
  aiPolish: boolean;
  autoLearnVocab: boolean;
}

export interface Preset {
  id: PresetId;
  label: string;
  sublabel: string;
  values: PresetValues;
  /** The value `spokenSymbols` is set to, or null to leave it as it is. */
  spokenSymbols: boolean | null;
  description: string;
  highlights: [string, string, string];
  note?: string;
}

/** In display order. */
export const PRESETS: Preset[] = [
  {
    id: "cheapest",
    label: "Cheapest",
    sublabel: "Lowest cost",
    values: { model: MODEL_MINI, fillerCleanup: false, vocabInPrompt: false, aiPolish: false, autoLearnVocab: false },
    spokenSymbols: null,
    description: "Bare transcription only — no filler cleanup, vocab hints, polish, or learning. Lowest accuracy.",
    highlights: ["Mini model only", "No vocab hints to the API", "No filler cleanup or polish"],
    note: "No extras — switch to Balanced for filler cleanup and vocabulary at a small cost increase.",
  },
  {
    id: "balanced",
    label: "Balanced",
    sublabel: "Recommended",
    values: { model: MODEL_MINI, fillerCleanup: true, vocabInPrompt: false, aiPolish: false, autoLearnVocab: false },
    spokenSymbols: null,
    description:
      "Email, notes, and mixed daily use — mini model with vocabulary after transcription and filler cleanup.",
    highlights: [
      "Best accuracy per dollar (no polish tax)",
      "Filler cleanup + vocabulary after transcription",
      "Common terms pack auto-loaded",
    ],
  },
  {
    id: "premium",
    label: "Premium",
    sublabel: "Best accuracy",
    values: { model: MODEL_FULL, fillerCleanup: true, vocabInPrompt: false, aiPolish: true, autoLearnVocab: true },
    spokenSymbols: true,
    description:
      "Full transcription model, polish, vocab learning, and spoken symbols — highest quality, about 2× mini cost.",
    highlights: [
      "Full gpt-4o-transcribe (~2× mini)",
      "AI polish + auto-learn vocabulary",
      "Spoken symbols on (new paragraph, etc.)",
    ],
    note: "Transcription ~2× Balanced; polish adds a small chat API cost — see Usage for the split.",
  },
  {
    id: "programmer",
    label: "Programmer",
    sublabel: "Low-cost · dev preset",
    values: { model: MODEL_MINI, fillerCleanup: false, vocabInPrompt: false, aiPolish: false, autoLearnVocab: false },
    spokenSymbols: false,
    description:
      "Raw technical speech — no polish, no filler strip. Vocabulary is applied after transcription (not in the Whisper prompt) so common words stay intact.",
    highlights: [
      "Cheapest path for daily coding dictation",
      "Keeps identifiers — no LLM rewrite",
      "Dev vocab after transcription (avoids mashups)",
    ],
    note: "Auto-learn stays off by default — it previously rewrote can→cannot / this→get. Re-enable carefully in Settings.",
  },
  {
    id: "writer",
    label: "Writer",
    sublabel: "Prose & business writing",
    values: { model: MODEL_MINI, fillerCleanup: true, vocabInPrompt: false, aiPolish: true, autoLearnVocab: false },
    spokenSymbols: true,
    description:
      "Dictate drafts — AI polish applies business-writing structure: short paragraphs, active voice, clear lists.",
    highlights: [
      "Business-writing polish (BLUF, short paragraphs, active voice)",
      "Spoken symbols (new paragraph, em dash, etc.)",
      "Writer terms for docs and publishing",
    ],
  },
  {
    id: "conversationalist",
    label: "Conversationalist",
    sublabel: "Messages & chat",
    values: { model: MODEL_MINI, fillerCleanup: true, vocabInPrompt: false, aiPolish: true, autoLearnVocab: false },
    spokenSymbols: null,
    description:
      "WhatsApp, Telegram, Slack, and quick messages — casual light polish with chat vocabulary after transcription.",
    highlights: [
      "Polish tuned for WhatsApp-style chat",
      "Chat terms: WhatsApp, Telegram, Slack, Discord",
      "Filler cleanup",
    ],
  },
];

/** The order in which the first-run coach offers the presets. */
export const COACH_PRESET_ORDER: PresetId[] = [
  "programmer",
  "writer",
  "conversationalist",
  "balanced",
  "premium",
  "cheapest",
];

export function findPreset(id: string): Preset | undefined {
  return PRESETS.find((p) => p.id === id);
}
