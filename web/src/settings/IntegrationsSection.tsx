// The editor bridge settings, its token and its live status.
import { Button, Group, Paper, Stack, Switch, Text, Title } from "@mantine/core";
import { useEffect, useState } from "react";
import { invoke } from "../core";
import { usePageShown } from "../ui/pageShown";
import type { AppConfig, BridgeStatus } from "../types";

const BRIDGE_POLL_MS = 4000;

export function bridgeStatusText(status: BridgeStatus | null): string {
  if (status?.extensionConnected) return status.focus ? `Extension connected (${status.focus})` : "Extension connected";
  return "Extension not connected";
}

export interface IntegrationsProps {
  cfg: AppConfig;
  saving: boolean;
  onChange: (patch: Partial<AppConfig>) => void;
  /** The outcome of the last token action, shown under the token buttons. */
  message: string | null;
  onMessage: (text: string) => void;
  onRotateStart: () => void;
  onRotated: (token: string) => void;
  onRotateEnd: () => void;
}

export function IntegrationsSection(p: IntegrationsProps) {
  const { cfg } = p;
  const enabled = cfg.bridge.enabled;
  const [status, setStatus] = useState<BridgeStatus | null>(null);
  const shown = usePageShown();

  // Polled only while the page is shown and the bridge is on in the page's record.
  useEffect(() => {
    if (!enabled || !shown) {
      setStatus(null);
      return undefined;
    }
    let active = true;
    const poll = () => {
      invoke<BridgeStatus>("get_bridge_status")
        .then((s) => active && setStatus(s))
        .catch(() => active && setStatus(null));
    };
    poll();
    const timer = setInterval(poll, BRIDGE_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, [enabled, shown]);

  const copyToken = async () => {
    try {
      await navigator.clipboard.writeText(cfg.bridge.token);
      p.onMessage("Bridge token copied");
    } catch {
      p.onMessage("Could not copy token");
    }
  };

  const rotate = async () => {
    p.onRotateStart();
    try {
      const token = await invoke<string>("rotate_bridge_token");
      p.onRotated(String(token));
      p.onMessage("Token rotated — update the extension");
    } catch (e) {
      p.onMessage(String(e));
    }
    p.onRotateEnd();
  };

  return (
    <Paper withBorder radius="lg" p="lg" component="section" aria-label="Integrations">
      <Title order={2} size="h4">Integrations</Title>
      <Text size="sm" c="dimmed" mb="sm">
        Cursor extension. Off by default.
      </Text>
      <Stack gap="md">
        <Switch
          label="Enable Cursor bridge"
          description="Lets the extension insert text at the caret"
          checked={enabled}
          onChange={(e) => p.onChange({ bridge: { ...cfg.bridge, enabled: e.currentTarget.checked } })}
        />
        <Switch
          label="Prefer extension insert"
          description={
            enabled ? "When the extension is connected, send there instead of global paste" : "Enable the bridge first"
          }
          checked={enabled && cfg.cursorIntegration.preferExtensionInsert}
          disabled={!enabled}
          onChange={(e) => {
            if (!enabled) return;
            p.onChange({ cursorIntegration: { ...cfg.cursorIntegration, preferExtensionInsert: e.currentTarget.checked } });
          }}
        />
        {enabled && (
          <>
            <Group gap="xs">
              <Button variant="default" size="xs" disabled={p.saving || cfg.bridge.token === ""} onClick={() => void copyToken()}>
                Copy token
              </Button>
              <Button variant="default" size="xs" disabled={p.saving} onClick={() => void rotate()}>
                Rotate token
              </Button>
            </Group>
            {p.message !== null && (
              <Text size="sm" data-testid="settings-message" data-place="integrations" role="status">
                {p.message}
              </Text>
            )}
            <Text size="sm" data-testid="bridge-status">
              {bridgeStatusText(status)}
            </Text>
          </>
        )}
      </Stack>
    </Paper>
  );
}
