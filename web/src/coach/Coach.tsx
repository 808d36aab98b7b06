// The first-run coach: six steps over the main window until the user finishes them.
import { Button, Group, Paper, SimpleGrid, Stack, Text, Title, UnstyledButton } from "@mantine/core";
import { useEffect, useState } from "react";
import { invoke } from "../core";
import { saveConfig } from "../settings/saveConfig";
import { EVENTS } from "../events";
import { applyUsageProfile } from "../profiles/applyProfile";
import { COACH_PRESET_ORDER, findPreset, type PresetId } from "../profiles/presets";
import { shortcutInText } from "../shortcuts";
import type { AppConfig, OverlayState, StatusEvent } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { COACH_STEPS, type CoachStepId, coachBody, coachStepNumber, coachTitle } from "./coachSteps";
import { HIGHLIGHT_BACKGROUND } from "../theme";

export interface CoachProps {
  apiKeyPresent: boolean;
  pttLabel: string;
  /** The configured hands-free and cancel shortcuts, in their stored form. */
  handsFreeShortcut: string;
  cancelShortcut: string;
  /** Counts the API keys saved since the page started; a new one lets the key step move on. */
  apiKeySaves: number;
  onOpenSettingsSpotlight: () => void;
  onOpenHistory: () => void;
  onClose: () => void;
}

const MIC_LEGEND = [
  { label: "Idle", colour: "#22d3ee", meaning: "Ready" },
  { label: "Listening", colour: "#e5484d", meaning: "Hold hotkey" },
  { label: "Transcribing", colour: "#f0a020", meaning: "Working" },
  { label: "Done", colour: "#2f9e44", meaning: "Pastes text" },
];

function practiceHint(handsFree: string, cancel: string): string {
  return `Hands-free: ${shortcutInText(handsFree)} · Cancel: ${shortcutInText(cancel)} while listening or transcribing`;
}

/** How a take that did not end with text is named when the core gives no message. */
const FAILED_TAKE_TEXTS: Record<string, string> = {
  error: "Error",
  empty: "No speech detected",
  mic_muted: "Mic muted",
};
const FAILED_TAKE_HINT = "That take did not work. Try again, or check your key.";

/** What ended the practice take: a take that pasted its text, or one that failed with its reason. */
type TakeOutcome = { kind: "done" } | { kind: "failed"; reason: string } | null;

export function Coach(props: CoachProps) {
  const { apiKeyPresent, pttLabel, handsFreeShortcut, cancelShortcut, apiKeySaves, onOpenSettingsSpotlight, onOpenHistory, onClose } = props;
  const [step, setStep] = useState<CoachStepId>("welcome");
  const [profile, setProfile] = useState<PresetId>("balanced");
  const [saving, setSaving] = useState(false);
  const [practiceText, setPracticeText] = useState("Idle");
  const [outcome, setOutcome] = useState<TakeOutcome>(null);
  const [practiceSeen, setPracticeSeen] = useState(false);
  // Back at the key step after a failed take: the key present may be the wrong one, so the step
  // waits for a key saved after this count.
  const [keyRecheckFrom, setKeyRecheckFrom] = useState<number | null>(null);
  const practiceDone = outcome?.kind === "done";

  // Entering the key step opens Settings with the key panel highlighted.
  useEffect(() => {
    if (step === "apiKey") onOpenSettingsSpotlight();
  }, [step, onOpenSettingsSpotlight]);

  // The key step moves on by itself once the frame knows a key is saved.
  useEffect(() => {
    if (step !== "apiKey") return;
    if (keyRecheckFrom === null ? apiKeyPresent : apiKeySaves > keyRecheckFrom) {
      setKeyRecheckFrom(null);
      setStep("mic");
    }
  }, [step, apiKeyPresent, apiKeySaves, keyRecheckFrom]);

  useEffect(() => {
    if (step !== "practice") return;
    setPracticeText("Idle");
    setOutcome(null);
    setPracticeSeen(false);
  }, [step]);

  const backToKey = () => {
    setKeyRecheckFrom(apiKeySaves);
    setStep("apiKey");
  };

  // The status event tells a take has begun; how it ended (text pasted, an error, no speech) is
  // only in the pill's state, which the core sends to every window.
  useCoreEvent<StatusEvent>(
    EVENTS.status,
    (s) => {
      if (practiceDone) return;
      if (s?.phase === "recording") {
        setPracticeText("Listening");
        setPracticeSeen(true);
        setOutcome(null);
      } else if (s?.phase === "processing") {
        setPracticeText("Transcribing");
        setPracticeSeen(true);
      }
    },
    step === "practice",
  );

  useCoreEvent<OverlayState>(
    EVENTS.overlay,
    (o) => {
      if (practiceDone || !o) return;
      const phase = String(o.phase ?? "");
      if (phase === "done" && practiceSeen) {
        setPracticeText("Done");
        setOutcome({ kind: "done" });
      } else if (Object.hasOwn(FAILED_TAKE_TEXTS, phase)) {
        const message = String(o.message ?? "").trim();
        setPracticeText("Failed");
        setPracticeSeen(false);
        setOutcome({ kind: "failed", reason: message === "" ? FAILED_TAKE_TEXTS[phase] : message });
      } else if (phase === "idle" && practiceSeen && outcome === null) {
        // A take cancelled before it ended: wait for the next one.
        setPracticeText("Idle");
        setPracticeSeen(false);
      }
    },
    step === "practice",
  );

  const continueFromProfile = async () => {
    setSaving(true);
    try {
      const cfg = await invoke<AppConfig>("get_config");
      await saveConfig(applyUsageProfile(profile, cfg), cfg);
    } catch {
      // The coach moves on either way; the profile can be chosen again under Profiles.
    }
    setSaving(false);
    setStep(apiKeyPresent ? "mic" : "apiKey");
  };

  const finish = async () => {
    try {
      const cfg = await invoke<AppConfig>("get_config");
      await saveConfig({ ...cfg, onboardingCompletedAt: new Date().toISOString() }, cfg);
    } catch {
      // Not stored: the coach is shown again at the next start.
    }
    onClose();
    onOpenHistory();
  };

  const profileLabel = findPreset(profile)?.label ?? profile;
  const width = step === "profile" ? 560 : 440;

  return (
    <Paper
      role="dialog"
      aria-labelledby="coach-title"
      data-testid="coach"
      data-step={step}
      shadow="xl"
      radius="lg"
      p="lg"
      withBorder
      style={{
        position: "fixed",
        left: "50%",
        bottom: 24,
        transform: "translateX(-50%)",
        width,
        maxWidth: "calc(100vw - 24px)",
        boxSizing: "border-box",
        zIndex: 900,
      }}
    >
      <Stack gap="sm">
        <Text size="xs" c="dimmed" fw={600} data-testid="coach-step-number">
          {`${coachStepNumber(step)} / ${COACH_STEPS.length}`}
        </Text>
        <Title order={2} size="h3" id="coach-title">
          {coachTitle(step)}
        </Title>
        <Text size="sm">{coachBody(step, { pttLabel, profileLabel })}</Text>

        {step === "profile" && (
          <SimpleGrid cols={{ base: 2, xs: 3 }} spacing="xs">
            {COACH_PRESET_ORDER.map((id) => {
              const preset = findPreset(id)!;
              const selected = id === profile;
              return (
                <UnstyledButton
                  key={id}
                  onClick={() => setProfile(id)}
                  disabled={saving}
                  aria-pressed={selected}
                  data-profile={id}
                  style={{
                    border: `2px solid ${selected ? "#4c6ef5" : "#dee2e6"}`,
                    background: selected ? HIGHLIGHT_BACKGROUND : "#ffffff",
                    borderRadius: 10,
                    padding: "8px 10px",
                    opacity: saving ? 0.6 : 1,
                  }}
                >
                  <Text fw={600} size="sm">
                    {preset.label}
                  </Text>
                  <Text size="xs" c="dimmed">
                    {preset.sublabel}
                  </Text>
                </UnstyledButton>
              );
            })}
          </SimpleGrid>
        )}

        {step === "mic" && (
          <Stack gap={6}>
            {MIC_LEGEND.map((item) => (
              <Group key={item.label} gap="xs">
                <span
                  aria-hidden="true"
                  style={{ width: 12, height: 12, borderRadius: "50%", background: item.colour, display: "inline-block" }}
                />
                <Text size="sm" fw={600}>
                  {item.label}
                </Text>
                <Text size="sm" c="dimmed">
                  {item.meaning}
                </Text>
              </Group>
            ))}
          </Stack>
        )}

        {step === "practice" && (
          <Stack gap={4}>
            <Text fw={600} data-testid="coach-practice-state">
              {`Mic: ${practiceText}${practiceDone ? " — nice." : ""}`}
            </Text>
            {outcome?.kind === "failed" && (
              <Stack gap={4} data-testid="coach-practice-failure">
                <Text size="sm" c="red" role="alert">
                  {outcome.reason}
                </Text>
                <Text size="sm">{FAILED_TAKE_HINT}</Text>
              </Stack>
            )}
            <Text size="xs" c="dimmed" data-testid="coach-practice-hint">
              {practiceHint(handsFreeShortcut, cancelShortcut)}
            </Text>
          </Stack>
        )}

        <Group justify="flex-end" mt="xs">
          {step === "welcome" && <Button onClick={() => setStep("profile")}>Continue</Button>}
          {step === "profile" && (
            <Button onClick={() => void continueFromProfile()} disabled={saving}>
              {saving ? "Saving…" : "Continue"}
            </Button>
          )}
          {step === "apiKey" && (
            <Button
              onClick={() => {
                setKeyRecheckFrom(null);
                setStep("mic");
              }}
              disabled={!apiKeyPresent}
            >
              {apiKeyPresent ? "Continue" : "Waiting for save…"}
            </Button>
          )}
          {step === "mic" && <Button onClick={() => setStep("practice")}>Continue</Button>}
          {step === "practice" && outcome?.kind === "failed" && (
            <Button variant="default" onClick={backToKey}>
              Back to key
            </Button>
          )}
          {step === "practice" && (
            <Button onClick={() => setStep("ready")} disabled={!practiceDone}>
              {practiceDone ? "Continue" : "Waiting for a take…"}
            </Button>
          )}
          {step === "ready" && <Button onClick={() => void finish()}>Start ondreling</Button>}
        </Group>
      </Stack>
    </Paper>
  );
}
