// The transcription models and dictation languages the Settings page offers.

export interface ModelOption {
  id: string;
  label: string;
  sublabel: string;
  costPerMinute: number;
  bestFor: string;
  tradeoff: string;
  note: string;
}

export const MODELS: ModelOption[] = [
  {
    id: "gpt-4o-mini-transcribe",
    label: "Mini",
    sublabel: "Fast · default",
    costPerMinute: 0.003,
    bestFor: "Everyday dictation, long sessions, lowest cost",
    tradeoff: "Slightly less accurate on rare words or heavy accents than Full",
    note: "Streams partial results. Best default for most users.",
  },
  {
    id: "gpt-4o-transcribe",
    label: "Full",
    sublabel: "Highest accuracy",
    costPerMinute: 0.006,
    bestFor: "Names, technical terms, noisy environments",
    tradeoff: "About 2× the cost of Mini per minute of audio",
    note: "Use when accuracy matters more than pennies per dictation.",
  },
  {
    id: "whisper-1",
    label: "Whisper",
    sublabel: "Classic",
    costPerMinute: 0.006,
    bestFor: "Legacy compatibility, non-streaming batch feel",
    tradeoff: "No live streaming; usually slower perceived response",
    note: "Original Whisper API model. Prefer Mini unless you need verbose JSON.",
  },
];

export const MODEL_FOOTNOTE = "Transcription uses audio minutes, not chat tokens — there is no context window.";

export function modelSublabel(m: ModelOption): string {
  return `${m.sublabel} · ~$${m.costPerMinute.toFixed(3)}/min`;
}

export function modelCostText(m: ModelOption): string {
  return `~$${m.costPerMinute.toFixed(3)} / min audio`;
}

export interface LanguageOption {
  value: string;
  label: string;
  nativeName: string;
}

export const LANGUAGES: LanguageOption[] = [
  { value: "en", label: "English", nativeName: "English" },
  { value: "fr", label: "French", nativeName: "Français" },
  { value: "es", label: "Spanish", nativeName: "Español" },
  { value: "pt", label: "Portuguese", nativeName: "Português" },
  { value: "de", label: "German", nativeName: "Deutsch" },
  { value: "yo", label: "Yoruba", nativeName: "Yorùbá" },
  { value: "ig", label: "Igbo", nativeName: "Igbo" },
  { value: "ha", label: "Hausa", nativeName: "Hausa" },
];

/** The picker's value: "en" for every English variant ("en-GB"), else the stored text, else "en". */
export function shownLanguage(stored: string): string {
  if (stored.startsWith("en")) return "en";
  return stored === "" ? "en" : stored;
}

export function filterLanguages(search: string): LanguageOption[] {
  const q = search.trim().toLowerCase();
  if (q === "") return LANGUAGES;
  return LANGUAGES.filter((l) => l.label.toLowerCase().includes(q) || l.nativeName.toLowerCase().includes(q));
}

/** Bar i of the five-bar level meter is lit from these levels on. */
export const METER_THRESHOLDS = [0.08, 0.22, 0.4, 0.62, 0.82];

export function litBars(level: number): boolean[] {
  return METER_THRESHOLDS.map((t) => level >= t);
}
