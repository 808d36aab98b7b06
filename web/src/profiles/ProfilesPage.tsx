// The Profiles page: one card per preset; choosing one applies it and saves the settings.
import { Badge, Paper, SimpleGrid, Skeleton, Stack, Switch, Text, Title, UnstyledButton } from "@mantine/core";
import { useCallback, useState } from "react";
import { invoke } from "../core";
import { saveConfig } from "../settings/saveConfig";
import { EVENTS } from "../events";
import { fillSettings } from "../settings/fillSettings";
import type { AppConfig } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { useShownRef, useWhenShown } from "../ui/pageShown";
import { applyUsageProfile } from "./applyProfile";
import { findPreset, PRESETS, type Preset } from "./presets";
import { packsOfProfile } from "./termPacks";
import { HIGHLIGHT_BACKGROUND } from "../theme";

const CUSTOM_TEXT = "Custom — settings were changed away from a preset. Pick a card above to restore one.";
const WRITER_SYMBOLS_HINT =
  "Spoken symbols are on — say “new paragraph”, “em dash”, etc. Polish applies business-writing rules: short paragraphs (~3–5 sentences), active voice, clear structure. It formats what you said — it does not add facts you did not dictate.";
const PREMIUM_SYMBOLS_HINT = "Spoken symbols enabled for long-form dictation.";
const PROGRAMMER_BRIDGE_HINT = "Enable the localhost bridge under Settings → Integrations for caret insert.";

/** "Term packs loaded: Common terms, Writer term." — the pack titles without their trailing " pack". */
export function termPacksLine(presetId: string): string | null {
  const titles = packsOfProfile(presetId).map((p) => p.title.replace(/ pack$/, ""));
  return titles.length === 0 ? null : `Term packs loaded: ${titles.join(", ")}.`;
}

function PresetPanel({ preset, cfg, onChatPolish }: { preset: Preset; cfg: AppConfig; onChatPolish: (on: boolean) => void }) {
  const packs = termPacksLine(preset.id);
  return (
    <Paper withBorder radius="lg" p="lg" data-testid="preset-panel">
      <Title order={2} size="h4">{`${preset.label} preset`}</Title>
      <Stack gap="xs" mt="xs">
        <Text size="sm">{preset.description}</Text>
        {preset.note && <Text size="sm" c="dimmed">{preset.note}</Text>}
        {packs && <Text size="sm">{packs}</Text>}
        {preset.id === "programmer" && (
          <>
            <Switch
              label="Chat polish in Composer"
              description="Light list/paragraph formatting when dictating into Cursor Composer (small LLM cost)"
              checked={cfg.cursorIntegration.chatPolishInProgrammer}
              onChange={(e) => onChatPolish(e.currentTarget.checked)}
            />
            <Text size="sm" c="dimmed">{PROGRAMMER_BRIDGE_HINT}</Text>
          </>
        )}
        {preset.id === "writer" && cfg.spokenSymbols && <Text size="sm" c="dimmed">{WRITER_SYMBOLS_HINT}</Text>}
        {preset.id === "premium" && cfg.spokenSymbols && <Text size="sm" c="dimmed">{PREMIUM_SYMBOLS_HINT}</Text>}
      </Stack>
    </Paper>
  );
}

export function ProfilesPage() {
  const [cfg, setCfg] = useState<AppConfig | null>(null);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState("");
  const stillShown = useShownRef();

  const load = useCallback(async () => {
    try {
      const rec = fillSettings(await invoke<AppConfig>("get_config"));
      if (stillShown.current) setCfg(rec);
    } catch {
      // Keeps what it shows.
    }
  }, []);

  useWhenShown(() => {
    void load();
    return () => {
      setSaving(false);
      setMessage("");
    };
  });
  useCoreEvent(EVENTS.configChanged, () => void load());

  /** Applies to the stored record, so vocabulary added elsewhere since the page read it stays. */
  const storedOr = async (fallback: AppConfig) => {
    try {
      return fillSettings(await invoke<AppConfig>("get_config"));
    } catch {
      return fallback;
    }
  };

  const choose = async (preset: Preset) => {
    if (!cfg || saving || cfg.usageProfile === preset.id) return;
    setCfg(applyUsageProfile(preset.id, cfg));
    setSaving(true);
    setMessage("");
    try {
      const stored = await storedOr(cfg);
      await saveConfig(applyUsageProfile(preset.id, stored), stored);
      if (stillShown.current) setMessage(`${preset.label} active`);
    } catch (e) {
      if (stillShown.current) setMessage(String(e));
      await load();
    }
    if (stillShown.current) setSaving(false);
  };

  const setChatPolish = async (on: boolean) => {
    if (!cfg) return;
    const patch = (c: AppConfig): AppConfig => ({ ...c, cursorIntegration: { ...c.cursorIntegration, chatPolishInProgrammer: on } });
    setCfg(patch(cfg));
    try {
      const stored = await storedOr(cfg);
      await saveConfig(patch(stored), stored);
    } catch (e) {
      if (stillShown.current) setMessage(String(e));
    }
  };

  const active = cfg ? findPreset(cfg.usageProfile) : undefined;

  return (
    <Stack gap="md" pt="md">
      <div>
        <Title order={1} size="h2">Profiles</Title>
        <Text c="dimmed" size="sm">How you dictate</Text>
      </div>
      {!cfg ? (
        <Stack gap="sm">
          <Skeleton height={90} radius="md" />
          <Skeleton height={90} radius="md" />
        </Stack>
      ) : (
        <>
          <SimpleGrid cols={{ base: 1, sm: 2, md: 3 }} spacing="sm">
            {PRESETS.map((p) => {
              const isActive = cfg.usageProfile === p.id;
              return (
                <UnstyledButton
                  key={p.id}
                  data-profile={p.id}
                  aria-pressed={isActive}
                  onClick={() => void choose(p)}
                  style={{
                    border: `2px solid ${isActive ? "#4c6ef5" : "#dee2e6"}`,
                    background: isActive ? HIGHLIGHT_BACKGROUND : "#ffffff",
                    borderRadius: 12,
                    padding: 14,
                    textAlign: "left",
                    // A button centres its content; the cards of a row start at their top instead.
                    display: "flex",
                    flexDirection: "column",
                    justifyContent: "flex-start",
                  }}
                >
                  <Text fw={700}>
                    {p.label}{" "}
                    {isActive && <Badge size="sm" ml={4}>Active</Badge>}
                  </Text>
                  <Text size="xs" c="dimmed">{p.sublabel}</Text>
                  <Text size="sm" mt={6}>{p.description}</Text>
                  <ul style={{ margin: "6px 0 0", paddingLeft: 18 }}>
                    {p.highlights.map((h) => (
                      <li key={h}><Text size="xs">{h}</Text></li>
                    ))}
                  </ul>
                </UnstyledButton>
              );
            })}
          </SimpleGrid>
          {active ? (
            <PresetPanel preset={active} cfg={cfg} onChatPolish={(on) => void setChatPolish(on)} />
          ) : (
            <Text size="sm" data-testid="custom-profile">{CUSTOM_TEXT}</Text>
          )}
        </>
      )}
      {message !== "" && <Text size="sm" data-testid="profiles-message" role="status">{message}</Text>}
    </Stack>
  );
}
