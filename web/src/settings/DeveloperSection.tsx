// The folded list of recent dictation timings.
import { Badge, Group, Paper, Stack, Text, UnstyledButton } from "@mantine/core";
import { IconChevronDown, IconChevronRight } from "@tabler/icons-react";
import { useState } from "react";
import type { DictationMetric } from "../types";

export function metricLine(m: DictationMetric): string {
  return `${(m.durationMs / 1000).toFixed(1)}s · encode ${m.encodeMs}ms · transcribe ${m.sttMs}ms`;
}

export function DeveloperSection({ metrics }: { metrics: DictationMetric[] }) {
  const [open, setOpen] = useState(false);
  return (
    <Paper withBorder radius="lg" p="lg" component="section" aria-label="Developer">
      <UnstyledButton onClick={() => setOpen((o) => !o)} aria-expanded={open} style={{ display: "flex", gap: 6, alignItems: "center" }}>
        {open ? <IconChevronDown size={16} /> : <IconChevronRight size={16} />}
        <Text fw={700}>Developer</Text>
      </UnstyledButton>
      {open && (
        <Stack gap={6} mt="sm" data-testid="developer-metrics">
          {metrics.length === 0 ? (
            <Text size="sm" c="dimmed">
              No recent dictation timing yet.
            </Text>
          ) : (
            metrics.map((m, i) => (
              <Group key={`${m.ts}-${i}`} gap="xs" data-testid="metric-line">
                <Badge color={m.status === "ok" ? "green" : "gray"} variant="light">
                  {m.status}
                </Badge>
                <Text size="sm">{metricLine(m)}</Text>
              </Group>
            ))
          )}
        </Stack>
      )}
    </Paper>
  );
}
