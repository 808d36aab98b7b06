// The model and language pickers of the Settings page's Key section.
import { Button, Group, Modal, SimpleGrid, Stack, Text, TextInput, UnstyledButton } from "@mantine/core";
import { useState } from "react";
import {
  filterLanguages,
  LANGUAGES,
  MODEL_FOOTNOTE,
  modelCostText,
  MODELS,
  modelSublabel,
  shownLanguage,
  type ModelOption,
} from "./catalog";
import { HIGHLIGHT_BACKGROUND } from "../theme";
import { useWhenShown } from "../ui/pageShown";

/** A picker's dialog: it lives outside the page, so leaving the page closes it. */
function usePickerDialog(): [boolean, (open: boolean) => void] {
  const [open, setOpen] = useState(false);
  useWhenShown(() => () => setOpen(false));
  return [open, setOpen];
}

function PickerField(props: { label: string; hint: string; value: string; onOpen: () => void; disabled?: boolean }) {
  return (
    <div>
      <Text size="sm" fw={500}>
        {props.label}
      </Text>
      <Text size="xs" c="dimmed" mb={4}>
        {props.hint}
      </Text>
      <Button variant="default" fullWidth justify="space-between" onClick={props.onOpen} disabled={props.disabled}
        aria-label={`${props.label}: ${props.value}`}>
        {props.value}
      </Button>
    </div>
  );
}

function cardStyle(selected: boolean) {
  return {
    border: `2px solid ${selected ? "#4c6ef5" : "#dee2e6"}`,
    background: selected ? HIGHLIGHT_BACKGROUND : "#ffffff",
    borderRadius: 10,
    padding: "10px 12px",
    textAlign: "left" as const,
  };
}

function ModelDetails({ model }: { model: ModelOption }) {
  return (
    <Stack gap={2} data-testid="model-details">
      <Text size="sm" ff="monospace">
        {model.id}
      </Text>
      <Text size="sm">
        <b>Est. cost</b> {modelCostText(model)}
      </Text>
      <Text size="sm">
        <b>Best for</b> {model.bestFor}
      </Text>
      <Text size="sm">
        <b>Tradeoff</b> {model.tradeoff}
      </Text>
      <Text size="sm">{model.note}</Text>
      <Text size="xs" c="dimmed">
        {MODEL_FOOTNOTE}
      </Text>
    </Stack>
  );
}

export function ModelPicker({ value, onSelect }: { value: string; onSelect: (id: string) => void }) {
  const [open, setOpen] = usePickerDialog();
  const [inspected, setInspected] = useState<ModelOption | null>(null);
  const current = MODELS.find((m) => m.id === value);
  return (
    <>
      <PickerField label="Model" hint="Presets live under Profiles" value={current?.label ?? value} onOpen={() => setOpen(true)} />
      <Modal opened={open} onClose={() => setOpen(false)} title="Transcription model" size="lg" centered transitionProps={{ duration: 0 }}>
        <Text size="sm" c="dimmed" mb="sm">
          OpenAI audio models — hover for specs
        </Text>
        <SimpleGrid cols={3} spacing="xs">
          {MODELS.map((m) => (
            <UnstyledButton
              key={m.id}
              data-model={m.id}
              aria-pressed={m.id === value}
              style={cardStyle(m.id === value)}
              onMouseEnter={() => setInspected(m)}
              onFocus={() => setInspected(m)}
              onClick={() => {
                setOpen(false);
                if (m.id !== value) onSelect(m.id);
              }}
            >
              <Text fw={600}>{m.label}</Text>
              <Text size="xs" c="dimmed">
                {modelSublabel(m)}
              </Text>
            </UnstyledButton>
          ))}
        </SimpleGrid>
        {inspected && (
          <div style={{ marginTop: 12 }}>
            <ModelDetails model={inspected} />
          </div>
        )}
      </Modal>
    </>
  );
}

export function LanguagePicker({ value, onSelect }: { value: string; onSelect: (v: string) => void }) {
  const [open, setOpen] = usePickerDialog();
  const [search, setSearch] = useState("");
  const shown = shownLanguage(value);
  const label = LANGUAGES.find((l) => l.value === shown)?.label ?? shown;
  return (
    <>
      <PickerField label="Language" hint="Primary language for dictation" value={label} onOpen={() => { setSearch(""); setOpen(true); }} />
      <Modal opened={open} onClose={() => setOpen(false)} title="Languages" centered size="lg" transitionProps={{ duration: 0 }}>
        <Text size="sm" c="dimmed" mb="sm">
          Select the language you dictate in
        </Text>
        <TextInput placeholder="Search…" aria-label="Search languages" value={search} onChange={(e) => setSearch(e.currentTarget.value)} mb="sm" />
        <SimpleGrid cols={3} spacing="xs">
          {filterLanguages(search).map((l) => (
            <UnstyledButton
              key={l.value}
              data-language={l.value}
              aria-pressed={l.value === shown}
              style={cardStyle(l.value === shown)}
              onClick={() => {
                setOpen(false);
                if (l.value !== value) onSelect(l.value);
              }}
            >
              <Text fw={600}>{l.label}</Text>
              <Text size="xs" c="dimmed">
                {l.nativeName}
              </Text>
            </UnstyledButton>
          ))}
        </SimpleGrid>
        <Group justify="flex-end" mt="sm">
          <Button variant="default" onClick={() => setOpen(false)}>
            Close
          </Button>
        </Group>
      </Modal>
    </>
  );
}
