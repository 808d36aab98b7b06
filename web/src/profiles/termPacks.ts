// Built-in vocabulary packs, merged once into the user's vocabulary by the profiles that use them.
import type { AppConfig } from "../types";
import type { PresetId } from "./presets";

export interface PackEntry {
  term: string;
  misspellings: string[];
}

export type PackFlag =
  | "generalVocabSeedImported"
  | "writerVocabSeedImported"
  | "chatVocabSeedImported"
  | "devVocabSeedImported";

export interface TermPack {
  id: "general" | "writer" | "chat" | "dev";
  title: string;
  flag: PackFlag & keyof AppConfig;
  profiles: PresetId[];
  entries: PackEntry[];
}

function e(term: string, ...misspellings: string[]): PackEntry {
  return { term, misspellings };
}

const GENERAL: PackEntry[] = [
  e("Velmora Ondrel"),
  e("Velmora"),
  e("Gmail", "g mail", "gee mail"),
  e("Outlook", "out look"),
  e("Google", "goggle"),
  e("Microsoft", "micro soft"),
  e("Zoom", "zune"),
  e("Teams", "team's"),
  e("LinkedIn", "linked in", "link din"),
  e("WhatsApp", "what's app", "whats app"),
  e("PDF", "P D F", "pee dee eff"),
  e("URL", "U R L", "you are el"),
  e("API", "A P I", "a p i"),
  e("email", "e mail", "e-mail"),
  e("Monday", "mon day"),
  e("Tuesday", "tues day"),
  e("Wednesday", "weds day"),
  e("Thursday", "thurs day"),
  e("Friday", "fri day"),
  e("Paystack", "pay stack"),
  e("GitHub", "git hub", "git-up"),
  e("Notion", "no shun"),
];

const WRITER: PackEntry[] = [
  e("Markdown", "mark down", "mark-down"),
  e("subheading", "sub heading", "sub-heading"),
  e("Google Docs", "google doc", "google documents"),
  e("WordPress", "word press", "wordpress"),
  e("Substack", "sub stack"),
  e("Medium"),
  e("bibliography", "biblio graphy"),
  e("appendix", "a pendix"),
  e("foreword", "for word", "fore word"),
  e("prologue", "pro log"),
  e("epilogue", "epi log"),
  e("Oxford comma", "oxford coma"),
  e("em dash", "m dash", "emdash"),
  e("en dash", "n dash", "endash"),
  e("semicolon", "semi colon"),
  e("paragraph", "para graph"),
  e("manuscript", "manu script"),
  e("copyedit", "copy edit", "copy-edit"),
  e("proofread", "proof read"),
  e("byline", "by line"),
  e("headline", "head line"),
  e("Velmora Ondrel"),
];

const CHAT: PackEntry[] = [
  e("WhatsApp", "what's app", "whats app", "wats app", "what app"),
  e("Telegram", "tele gram", "telegram app"),
  e("Slack", "slak"),
  e("Discord", "disc cord"),
  e("iMessage", "i message", "eye message"),
  e("DM", "D M", "dee em"),
  e("emoji", "emogi", "e moji"),
  e("GIF", "jif", "g i f"),
  e("Zoom", "zune"),
  e("Google Meet", "google meat", "google meet"),
  e("imo", "I M O"),
  e("tbh", "T B H"),
  e("fyi", "F Y I"),
  e("asap", "A S A P"),
  e("btw", "B T W"),
  e("LinkedIn", "linked in"),
  e("Twitter", "tweeter"),
  e("Velmora Ondrel"),
];

const DEV: PackEntry[] = [
  e("Cursor", "curser", "courser"),
  e("VS Code", "vee ess code", "visual studio code"),
  e("TypeScript", "type script", "typed script"),
  e("JavaScript", "java script"),
  e("Next.js", "next js", "nextjs"),
  e("NestJS", "nest js", "nestjs"),
  e("React"),
  e("GitHub", "git hub", "git-up"),
  e("Git"),
  e("npm", "NPM", "en pee em"),
  e("pnpm", "P NPM", "pee npm"),
  e("ChatGPT", "chat gpt", "chat G P T"),
  e("Prisma", "prizma", "prism a"),
  e("Postgres", "post gre", "postgress", "PostgreSQL"),
  e("Tailwind", "tail wind"),
  e("Vercel", "versal", "ver cell"),
  e("Paystack", "pay stack"),
  e("Velmora Ondrel"),
  e("useState", "use state"),
  e("useEffect", "use effect"),
  e("API", "A P I", "a p i"),
  e("JSON", "jay son", "J son"),
  e("HTTP", "H T T P"),
  e("localhost", "local host"),
  e("Docker", "docker"),
  e("Kubernetes", "cube netties", "k8s"),
];

export const TERM_PACKS: TermPack[] = [
  { id: "general", title: "Common terms pack", flag: "generalVocabSeedImported", profiles: ["balanced"], entries: GENERAL },
  { id: "writer", title: "Writer term pack", flag: "writerVocabSeedImported", profiles: ["writer", "premium"], entries: WRITER },
  { id: "chat", title: "Chat & messaging pack", flag: "chatVocabSeedImported", profiles: ["conversationalist"], entries: CHAT },
  { id: "dev", title: "Developer term pack", flag: "devVocabSeedImported", profiles: ["programmer"], entries: DEV },
];

export function packsOfProfile(id: string): TermPack[] {
  return TERM_PACKS.filter((p) => (p.profiles as string[]).includes(id));
}
