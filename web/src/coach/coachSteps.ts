// The coach's six steps with their titles and bodies.
import { shortcutInText } from "../shortcuts";

export type CoachStepId = "welcome" | "profile" | "apiKey" | "mic" | "practice" | "ready";

export const COACH_STEPS: CoachStepId[] = ["welcome", "profile", "apiKey", "mic", "practice", "ready"];

const TITLES: Record<CoachStepId, string> = {
  welcome: "Ready. Set. Ondrel.",
  profile: "How will you use Velmora Ondrel?",
  apiKey: "Add your OpenAI key",
  mic: "Watch the mic",
  practice: "Try push-to-talk",
  ready: "You’re ready",
};

export function coachStepNumber(step: CoachStepId): number {
  return COACH_STEPS.indexOf(step) + 1;
}

export function coachTitle(step: CoachStepId): string {
  return TITLES[step];
}

export function coachBody(step: CoachStepId, v: { pttLabel: string; profileLabel: string }): string {
  switch (step) {
    case "welcome":
      return "Thin Linux dictation. You bring the OpenAI key — we run the harness.";
    case "profile":
      return "Pick a profile. You can change it anytime under Profiles.";
    case "apiKey":
      return "Paste your key in Settings and save. It stays on this PC only.";
    case "mic":
      return "The floating circle is fixed. Color is the instruction — hover for the label.";
    case "practice":
      return `Hold ${shortcutInText(v.pttLabel)}, speak a short phrase, then release. Text lands in the focused field.`;
    case "ready":
      return `${v.profileLabel} is on. Key saved, hotkey works — Vocabulary when you need it.`;
  }
}
