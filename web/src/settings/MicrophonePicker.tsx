// The microphone picker and its dialog with a live level meter.
import { Button, Group, Modal, Stack, Text, UnstyledButton } from "@mantine/core";
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../core";
import { useShownRef, useWhenShown } from "../ui/pageShown";
import type { InputDevice } from "../types";
import { litBars } from "./catalog";

const LEVEL_POLL_MS = 50;

function Meter({ level }: { level: number }) {
  return (
    <div data-testid="mic-meter" style={{ display: "flex", alignItems: "flex-end", gap: 3, height: 26 }}>
      {litBars(level).map((lit, i) => (
        <span
          key={i}
          data-lit={lit || undefined}
          style={{
            width: 6,
            height: 10 + 4 * i,
            borderRadius: 2,
            background: lit ? "#2f9e44" : "#ced4da",
            display: "inline-block",
          }}
        />
      ))}
    </div>
  );
}

export function MicrophonePicker({ value, onSelect }: { value: string; onSelect: (id: string) => void }) {
  const [devices, setDevices] = useState<InputDevice[]>([]);
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState(value);
  const [level, setLevel] = useState(0);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const stillShown = useShownRef();

  const loadDevices = useCallback(() => {
    invoke<InputDevice[]>("list_input_devices")
      .then((list) => stillShown.current && setDevices(Array.isArray(list) ? list : []))
      .catch(() => stillShown.current && setDevices([]));
  }, [stillShown]);

  // The dialog lives outside the page: leaving the page closes it, and its preview stops.
  useWhenShown(() => {
    loadDevices();
    return () => {
      setOpen(false);
      setLevel(0);
      setPreviewError(null);
    };
  });

  // While the dialog is open, preview the selected device and poll its level; closing the dialog
  // or choosing another device stops both.
  useEffect(() => {
    if (!open) return undefined;
    let active = true;
    invoke("start_mic_preview", { deviceId: selected })
      .then(() => active && setPreviewError(null))
      .catch((e) => active && setPreviewError(String(e)));
    const timer = setInterval(() => {
      invoke<number>("mic_preview_level")
        .then((l) => active && setLevel(typeof l === "number" ? l : 0))
        .catch(() => {});
    }, LEVEL_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
      invoke("stop_mic_preview").catch(() => {});
    };
  }, [open, selected]);

  const current = devices.find((d) => d.id === value) ?? devices[0];

  const close = () => {
    setOpen(false);
    setLevel(0);
    setPreviewError(null);
  };

  return (
    <>
      <Group justify="space-between" wrap="nowrap">
        <Text data-testid="mic-current">{current ? current.name : "Auto-detect"}</Text>
        <Button
          variant="default"
          size="xs"
          onClick={() => {
            setSelected(value);
            loadDevices();
            setOpen(true);
          }}
        >
          Change
        </Button>
      </Group>
      <Modal opened={open} onClose={close} title="Microphone" centered transitionProps={{ duration: 0 }}>
        <Stack gap="sm">
          <Text size="sm" c="dimmed">
            Used for dictation. Speak to see the meter.
          </Text>
          {previewError !== null && (
            <Text size="sm" c="red" data-testid="mic-error">
              {previewError}
            </Text>
          )}
          {devices.map((d) => {
            const isSelected = d.id === selected;
            return (
              <UnstyledButton
                key={d.id}
                data-testid="mic-card"
                data-device-id={d.id}
                aria-pressed={isSelected}
                onClick={() => {
                  if (d.id === selected) return;
                  setLevel(0);
                  setSelected(d.id);
                  onSelect(d.id);
                }}
                style={{
                  border: `2px solid ${isSelected ? "#4c6ef5" : "#dee2e6"}`,
                  borderRadius: 10,
                  padding: "10px 12px",
                  display: "flex",
                  justifyContent: "space-between",
                  alignItems: "center",
                }}
              >
                <div>
                  <Text fw={500}>{d.name}</Text>
                  {d.isDefault && (
                    <Text size="xs" c="dimmed">
                      From computer settings
                    </Text>
                  )}
                </div>
                {isSelected && <Meter level={level} />}
              </UnstyledButton>
            );
          })}
          <Group justify="flex-end">
            <Button onClick={close}>Done</Button>
          </Group>
        </Stack>
      </Modal>
    </>
  );
}
