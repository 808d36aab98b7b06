// The Settings page: edits the settings record as a whole; every change is saved at once.
import { Alert, Button, Group, Paper, PasswordInput, Skeleton, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { disableLaunchAtLogin, enableLaunchAtLogin, invoke } from "../core";
import { saveConfig } from "./saveConfig";
import { EVENTS } from "../events";
import { detectUsageProfile } from "../profiles/applyProfile";
import { shortcutErrorText } from "../shortcuts";
import type { AppConfig, DictationMetric } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { usePageShown, useShownRef, useWhenShown } from "../ui/pageShown";
import { DeveloperSection } from "./DeveloperSection";
import { fillSettings } from "./fillSettings";
import { IntegrationsSection } from "./IntegrationsSection";
import { MicrophonePicker } from "./MicrophonePicker";
import {
  maxRecordingMinutesShown,
  maxRecordingMsFromInput,
  minRecordingMsFromInput,
  retentionDaysFromInput,
} from "./numberRules";
import { LanguagePicker, ModelPicker } from "./Pickers";
import { ShortcutField } from "./ShortcutField";
import { useHeldShortcuts } from "./useHeldShortcuts";

const API_KEY_SAVED_TEXT = "API key saved";
const SHORTCUTS_NOT_SAVED_TEXT = "Couldn't save shortcuts";
const SHORTCUT_PROBLEM_WORDS = /shortcut|hotkey|remap|already in use/i;
/** The five values a usage profile sets; changing one of them may turn the profile into "custom". */
const PROFILE_KEYS: (keyof AppConfig)[] = ["model", "fillerCleanup", "vocabInPrompt", "aiPolish", "autoLearnVocab"];

/**
 * The page's one message line, shown next to the control that produced it: the key's save under
 * the key field, the test transcription under its button, a refused save with the shortcuts, the
 * bridge token's actions under their buttons.
 */
type MessagePlace = "key" | "test" | "shortcuts" | "integrations";
interface PlacedMessage {
  text: string;
  at: MessagePlace;
}

function MessageLine({ message, at }: { message: PlacedMessage | null; at: MessagePlace }) {
  if (message?.at !== at) return null;
  return (
    <Text size="sm" data-testid="settings-message" data-place={at} role="status">
      {message.text}
    </Text>
  );
}

interface NumberTexts {
  retention: string;
  minMs: string;
  maxMinutes: string;
}

function numberTextsOf(cfg: AppConfig): NumberTexts {
  return {
    retention: String(cfg.audioRetentionDays),
    minMs: String(cfg.minRecordingMs),
    maxMinutes: maxRecordingMinutesShown(cfg.maxRecordingMs),
  };
}

/**
 * The page never edits the vocabulary or the term-pack flags, and the core may have changed them
 * since the page read the record (learned corrections, the MCP vocabulary tool): those are taken
 * from the stored record, so a save from this page never takes them back. The save names that
 * record as its base, and the core keeps what changed there after it was read, even while the
 * save is on its way.
 */
function withStoredVocabulary(page: AppConfig, stored: AppConfig): AppConfig {
  return {
    ...page,
    vocab: stored.vocab,
    vocabPrompt: stored.vocabPrompt,
    devVocabSeedImported: stored.devVocabSeedImported,
    generalVocabSeedImported: stored.generalVocabSeedImported,
    writerVocabSeedImported: stored.writerVocabSeedImported,
    chatVocabSeedImported: stored.chatVocabSeedImported,
  };
}

function sameShortcuts(a: AppConfig["hotkeys"], b: AppConfig["hotkeys"]): boolean {
  return a.pushToTalk === b.pushToTalk && a.handsFree === b.handsFree && a.pasteLast === b.pasteLast && a.cancel === b.cancel;
}

function Section({ title, hint, children, sectionRef }: { title: string; hint?: string; children: ReactNode; sectionRef?: React.Ref<HTMLDivElement> }) {
  return (
    <Paper withBorder radius="lg" p="lg" ref={sectionRef} component="section" aria-label={title}>
      <Title order={2} size="h4">{title}</Title>
      {hint && (
        <Text size="sm" c="dimmed" mb="sm">
          {hint}
        </Text>
      )}
      <Stack gap="md" mt={hint ? 0 : "sm"}>
        {children}
      </Stack>
    </Paper>
  );
}

/** A shortcut problem the core reported, as the user reads it; each report is its own object. */
export interface ShortcutReport {
  text: string;
  /**
   * The report says a shortcut in force is held by another program: true only while that program
   * keeps it, so the page asks the core what holds now instead of keeping the text.
   */
  heldElsewhere?: boolean;
}

export interface SettingsPageProps {
  spotlight: boolean;
  /** The core's last report not shown yet; the page shows it and says so. */
  shortcutReport?: ShortcutReport | null;
  onShortcutReportShown?: (report: ShortcutReport) => void;
}

/** The shortcut problems to show: what another program holds now, then the last one reported. */
function shortcutProblemsShown(held: string[], reported: string | null): string[] {
  const texts = held.map(shortcutErrorText);
  if (reported !== null) texts.push(reported);
  return [...new Set(texts)];
}

export function SettingsPage({ spotlight, shortcutReport = null, onShortcutReportShown }: SettingsPageProps) {
  const [cfg, setCfg] = useState<AppConfig | null>(null);
  const [keyText, setKeyText] = useState("");
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<PlacedMessage | null>(null);
  const [shortcutProblem, setShortcutProblem] = useState<string | null>(null);
  // While the page is on the screen the core is asked, again and again, which shortcuts another
  // program holds.
  const shown = usePageShown();
  const { held: heldElsewhere, askNow: askWhatIsHeld } = useHeldShortcuts(shown);
  const [metrics, setMetrics] = useState<DictationMetric[]>([]);
  const [numbers, setNumbers] = useState<NumberTexts>({ retention: "", minMs: "", maxMinutes: "" });
  const cfgRef = useRef<AppConfig | null>(null);
  /** The record as last read from the core: the one the page's vocabulary came from. */
  const readRef = useRef<AppConfig | null>(null);
  const numbersDirty = useRef(false);
  const keyTextRef = useRef("");
  const saveSeq = useRef(0);
  const savesInFlight = useRef(0);
  const shortcutsRef = useRef<HTMLDivElement>(null);
  const keyPanelField = useRef<HTMLInputElement>(null);
  const stillShown = useShownRef();

  /** Makes a record read from the core the page's copy, keeping what the user is typing. */
  const adopt = useCallback((rec: AppConfig) => {
    const previousKey = cfgRef.current?.apiKey ?? "";
    cfgRef.current = rec;
    readRef.current = rec;
    setCfg(rec);
    if (!numbersDirty.current) setNumbers(numberTextsOf(rec));
    if (keyTextRef.current === previousKey) {
      keyTextRef.current = rec.apiKey;
      setKeyText(rec.apiKey);
    }
  }, []);

  const readSettings = useCallback(async () => {
    try {
      const rec = fillSettings(await invoke<AppConfig>("get_config"));
      if (stillShown.current) adopt(rec);
    } catch {
      // The page keeps what it has.
    }
  }, [adopt, stillShown]);

  // Each time the page is shown it starts as it did when first made: the record and the timings
  // read afresh, no message or shortcut problem but one the core reported meanwhile, the key
  // field holding the stored key (and focused while none is stored). What it shows stays until
  // the answers replace it.
  useWhenShown(() => {
    const stored = cfgRef.current;
    if (stored) {
      keyTextRef.current = stored.apiKey;
      setKeyText(stored.apiKey);
      numbersDirty.current = false;
      setNumbers(numberTextsOf(stored));
      if (stored.apiKey.trim() === "") keyPanelField.current?.focus();
    }
    setMessage(null);
    setShortcutProblem(null);
    void readSettings();
    invoke<DictationMetric[]>("recent_metrics", { limit: 8 })
      .then((m) => stillShown.current && setMetrics(Array.isArray(m) ? m : []))
      .catch(() => stillShown.current && setMetrics([]));
    return () => setSaving(false);
  });

  const scrollToShortcuts = () => shortcutsRef.current?.scrollIntoView({ block: "start" });
  // A reported problem brings the Shortcuts section into view once it is there.
  const scrollWanted = useRef(false);

  useEffect(() => {
    if (!shortcutReport || !shown) return;
    if (shortcutReport.heldElsewhere) askWhatIsHeld();
    else setShortcutProblem(shortcutReport.text);
    scrollWanted.current = true;
    onShortcutReportShown?.(shortcutReport);
  }, [shortcutReport, onShortcutReportShown, shown, askWhatIsHeld]);

  useEffect(() => {
    if (!scrollWanted.current || !shortcutsRef.current) return;
    scrollWanted.current = false;
    scrollToShortcuts();
  });

  // Changes made elsewhere (learned vocabulary, Profiles, the coach) are taken while nothing
  // of this page is pending, so a later save does not write an old copy back.
  useCoreEvent(EVENTS.configChanged, () => {
    if (savesInFlight.current === 0 && !numbersDirty.current) void readSettings();
  });

  const save = async (next: AppConfig, successMessage?: PlacedMessage) => {
    const shortcutsBefore = cfgRef.current?.hotkeys;
    const changesShortcuts = shortcutsBefore === undefined || !sameShortcuts(shortcutsBefore, next.hotkeys);
    cfgRef.current = next;
    setCfg(next);
    setSaving(true);
    setMessage(null);
    // A shortcut problem stays shown until the shortcuts themselves change again.
    if (changesShortcuts) setShortcutProblem(null);
    const seq = ++saveSeq.current;
    savesInFlight.current += 1;
    let toSend = next;
    let base = readRef.current;
    try {
      const stored = fillSettings(await invoke<AppConfig>("get_config"));
      toSend = withStoredVocabulary(next, stored);
      base = stored;
    } catch {
      // Without the stored record the page's own copy is sent, on the record it was read as.
    }
    try {
      await saveConfig(toSend, base);
      if (successMessage && stillShown.current) setMessage(successMessage);
      // Read the record back: the core may have added to it (a new bridge token).
      try {
        const back = fillSettings(await invoke<AppConfig>("get_config"));
        if (stillShown.current && seq === saveSeq.current) adopt(back);
      } catch {
        // The page keeps the copy it sent.
      }
    } catch (e) {
      const mapped = shortcutErrorText(String(e));
      // The core keeps the shortcuts in force when it refuses new ones: the page shows those
      // again, so that the next save of another setting does not send the refused ones back.
      if (changesShortcuts && shortcutsBefore !== undefined) await restoreShortcuts(next.hotkeys, shortcutsBefore);
      if (stillShown.current) {
        if (SHORTCUT_PROBLEM_WORDS.test(mapped)) {
          setShortcutProblem(mapped);
          scrollToShortcuts();
          setMessage({ text: SHORTCUTS_NOT_SAVED_TEXT, at: "shortcuts" });
        } else {
          setMessage({ text: mapped, at: "shortcuts" });
        }
      }
    }
    try {
      if (next.launchAtLogin) await enableLaunchAtLogin();
      else await disableLaunchAtLogin();
    } catch {
      // Not shown: the core reports its own launch-at-login failures.
    }
    savesInFlight.current -= 1;
    if (stillShown.current && seq === saveSeq.current) setSaving(false);
  };

  /** Puts the shortcuts in force (the stored ones, else those before) back in place of refused ones. */
  const restoreShortcuts = async (refused: AppConfig["hotkeys"], before: AppConfig["hotkeys"]) => {
    let inForce = before;
    try {
      inForce = fillSettings(await invoke<AppConfig>("get_config")).hotkeys;
    } catch {
      // The page's previous shortcuts are the best guess of what the core keeps.
    }
    const current = cfgRef.current;
    // A newer change of the shortcuts, made meanwhile, is not undone.
    if (!stillShown.current || !current || !sameShortcuts(current.hotkeys, refused)) return;
    const restored = { ...current, hotkeys: inForce };
    cfgRef.current = restored;
    setCfg(restored);
  };

  const change = (patch: Partial<AppConfig>) => {
    const base = cfgRef.current;
    if (!base) return;
    const next = { ...base, ...patch };
    if (PROFILE_KEYS.some((k) => k in patch)) next.usageProfile = detectUsageProfile(next);
    void save(next);
  };

  const changeShortcut = (which: keyof AppConfig["hotkeys"], shortcut: string) => {
    const base = cfgRef.current;
    if (base) change({ hotkeys: { ...base.hotkeys, [which]: shortcut } });
  };

  const saveNumber = (field: keyof NumberTexts) => {
    const base = cfgRef.current;
    numbersDirty.current = false;
    if (!base) return;
    const t = numbers[field];
    const patch: Partial<AppConfig> =
      field === "retention"
        ? { audioRetentionDays: retentionDaysFromInput(t) }
        : field === "minMs"
          ? { minRecordingMs: minRecordingMsFromInput(t) }
          : { maxRecordingMs: maxRecordingMsFromInput(t) };
    const next = { ...base, ...patch };
    setNumbers(numberTextsOf(next));
    void save(next);
  };

  const typeNumber = (field: keyof NumberTexts, value: string) => {
    numbersDirty.current = true;
    setNumbers((n) => ({ ...n, [field]: value }));
  };

  const testTranscription = async () => {
    setSaving(true);
    setMessage(null);
    try {
      const text = await invoke<string>("test_transcription");
      if (stillShown.current) setMessage({ text: String(text), at: "test" });
    } catch (e) {
      if (stillShown.current) setMessage({ text: String(e), at: "test" });
    }
    if (stillShown.current) setSaving(false);
  };

  const onKeyText = (value: string) => {
    keyTextRef.current = value;
    setKeyText(value);
  };

  if (!cfg) {
    return (
      <Stack gap="md" pt="md">
        <Title order={1} size="h2">Settings</Title>
        <Skeleton height={60} radius="md" data-testid="settings-placeholder" />
        <Skeleton height={60} radius="md" data-testid="settings-placeholder" />
      </Stack>
    );
  }

  const keyBlank = cfg.apiKey.trim() === "";
  const shortcutProblems = shortcutProblemsShown(heldElsewhere, shortcutProblem);
  const saveKey = () => void save({ ...cfg, apiKey: keyText.trim() }, { text: API_KEY_SAVED_TEXT, at: "key" });
  const sw = (label: string, key: keyof AppConfig, description?: string, disabled = false) => (
    <Switch
      label={label}
      description={description}
      checked={cfg[key] === true}
      disabled={disabled}
      onChange={(e) => change({ [key]: e.currentTarget.checked } as Partial<AppConfig>)}
    />
  );

  return (
    <Stack gap="md" pt="md" data-testid="settings-page">
      <div>
        <Title order={1} size="h2">Settings</Title>
        <Text c="dimmed" size="sm">
          Key, shortcuts, and behavior — changes save as you go
        </Text>
      </div>

      {keyBlank && (
        <Paper withBorder radius="lg" p="lg" className={spotlight ? "vo-spotlight" : undefined} data-testid="api-key-panel">
          <Title order={2} size="h4">Add your OpenAI key</Title>
          <Text size="sm" c="dimmed" mb="sm">
            Required once. Stored only on this device.
          </Text>
          <Group align="flex-end" wrap="nowrap">
            <PasswordInput
              label="OpenAI API key"
              placeholder="sk-…"
              data-autofocus
              autoFocus
              ref={keyPanelField}
              value={keyText}
              onChange={(e) => onKeyText(e.currentTarget.value)}
              style={{ flex: 1 }}
            />
            <Button onClick={saveKey} disabled={saving || keyText.trim() === ""}>
              Save API key
            </Button>
          </Group>
          <MessageLine message={message} at="key" />
        </Paper>
      )}

      <Section title="Key">
        {!keyBlank && (
          <Group align="flex-end" wrap="nowrap">
            <PasswordInput
              label="OpenAI API key"
              description="Stored only on this device. You pay OpenAI directly for usage."
              placeholder="sk-…"
              value={keyText}
              onChange={(e) => onKeyText(e.currentTarget.value)}
              style={{ flex: 1 }}
            />
            <Button
              onClick={saveKey}
              disabled={saving || keyText.trim() === cfg.apiKey}
              className={spotlight ? "vo-spotlight" : undefined}
            >
              Save API key
            </Button>
          </Group>
        )}
        {!keyBlank && <MessageLine message={message} at="key" />}
        <ModelPicker value={cfg.model} onSelect={(model) => change({ model })} />
        <LanguagePicker value={cfg.language} onSelect={(language) => change({ language })} />
        <div>
          <Button variant="light" onClick={() => void testTranscription()} disabled={saving}>
            Test transcription
          </Button>
        </div>
        <MessageLine message={message} at="test" />
      </Section>

      <Section title="Microphone" hint="Speak to see the meter. Auto-detect follows the system.">
        <MicrophonePicker value={cfg.inputDevice} onSelect={(inputDevice) => change({ inputDevice })} />
      </Section>

      <Section
        title="Shortcuts"
        hint="Click a field, then press the keys. Esc cancels only while recording."
        sectionRef={shortcutsRef}
      >
        {shortcutProblems.length > 0 && (
          <Alert color="orange" title="Shortcut problem" data-testid="shortcut-problem">
            {shortcutProblems.map((text) => (
              <div key={text}>{text}</div>
            ))}
          </Alert>
        )}
        <ShortcutField
          id="push-to-talk"
          label="Push-to-talk"
          value={cfg.hotkeys.pushToTalk}
          modifierOnly
          waitingText="Press keys, then release…"
          onAccept={(s) => changeShortcut("pushToTalk", s)}
        />
        <ShortcutField
          id="hands-free"
          label="Hands-free lock / stop"
          value={cfg.hotkeys.handsFree}
          modifierOnly={false}
          waitingText="Press keys…"
          onAccept={(s) => changeShortcut("handsFree", s)}
        />
        <ShortcutField
          id="paste-last"
          label="Paste last"
          value={cfg.hotkeys.pasteLast}
          modifierOnly={false}
          waitingText="Press keys… (Esc to cancel)"
          onAccept={(s) => changeShortcut("pasteLast", s)}
        />
        <ShortcutField
          id="cancel"
          label="Cancel"
          value={cfg.hotkeys.cancel}
          modifierOnly={false}
          waitingText="Press keys… (Esc to cancel)"
          onAccept={(s) => changeShortcut("cancel", s)}
        />
        <MessageLine message={message} at="shortcuts" />
      </Section>

      <Section title="Behavior">
        {sw("Launch at login", "launchAtLogin")}
        {sw("Auto-paste", "autoPaste", "Insert text into the focused app after dictation")}
        {sw("Restore clipboard after paste", "restoreClipboard")}
        {sw("Sound cues", "soundEffects")}
        {sw("Lower media while recording", "muteMediaWhileRecording", "Quiets music and videos while the mic is open")}
        {sw("Strip fillers", "fillerCleanup", "Remove um / uh / like after transcription")}
        {sw(
          "Vocabulary in transcription prompt",
          "vocabInPrompt",
          "Usually leave off. Vocabulary still applies after transcription either way.",
        )}
        {sw("AI polish", "aiPolish", "Structure dictated text — lists, paragraphs, clarity")}
        {sw("Learn from corrections", "autoLearnVocab", "History edits always teach. The live watcher is optional.")}
        {sw("Spoken symbols", "spokenSymbols", "Say “open paren”, “new line” or “arrow” to type the symbol")}
        {sw("Keep audio for retry", "keepAudio")}
        <Group grow align="flex-start">
          <TextInput
            type="number"
            label="Keep audio for (days)"
            min={1}
            max={30}
            disabled={!cfg.keepAudio}
            value={numbers.retention}
            onChange={(e) => typeNumber("retention", e.currentTarget.value)}
            onBlur={() => saveNumber("retention")}
          />
          <TextInput
            type="number"
            label="Ignore clips shorter than"
            description="Milliseconds"
            // The hint goes under the field, so the three fields of the row stay in one line.
            inputWrapperOrder={["label", "input", "description", "error"]}
            value={numbers.minMs}
            onChange={(e) => typeNumber("minMs", e.currentTarget.value)}
            onBlur={() => saveNumber("minMs")}
          />
          <TextInput
            type="number"
            label="Max recording (minutes)"
            min={1}
            max={30}
            value={numbers.maxMinutes}
            onChange={(e) => typeNumber("maxMinutes", e.currentTarget.value)}
            onBlur={() => saveNumber("maxMinutes")}
          />
        </Group>
      </Section>

      <IntegrationsSection
        cfg={cfg}
        saving={saving}
        onChange={change}
        message={message?.at === "integrations" ? message.text : null}
        onMessage={(text) => setMessage({ text, at: "integrations" })}
        onRotateStart={() => {
          setSaving(true);
          setMessage(null);
        }}
        onRotated={(token) => {
          const base = cfgRef.current;
          if (base) {
            const next = { ...base, bridge: { ...base.bridge, token } };
            cfgRef.current = next;
            setCfg(next);
          }
        }}
        onRotateEnd={() => setSaving(false)}
      />

      <DeveloperSection metrics={metrics} />
    </Stack>
  );
}
