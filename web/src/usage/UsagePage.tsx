// The Usage page: words, dictations, speaking time, pace and estimated cost per range.
import { Button, Group, Paper, SimpleGrid, Skeleton, Stack, Text, Title } from "@mantine/core";
import { useCallback, useState } from "react";
import { invoke } from "../core";
import { EVENTS } from "../events";
import type { UsageRange, UsageStats } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { useShownRef, useWhenShown } from "../ui/pageShown";
import { formatCost, formatCount, formatMinutes, usageSummary, wordsPerMinute } from "./format";
import { HIGHLIGHT_BACKGROUND } from "../theme";

const COPIED_MS = 1600;

// The core counts calendar periods by local date (the week from Monday), and the tiles say so.
const TILES: { key: "day" | "week" | "month" | "all"; title: string; sub: string }[] = [
  { key: "day", title: "Today", sub: "Since midnight" },
  { key: "week", title: "This week", sub: "Since Monday" },
  { key: "month", title: "This month", sub: "Since the 1st" },
  { key: "all", title: "All time", sub: "Every dictation" },
];

function Stat({ name, value }: { name: string; value: string }) {
  return (
    <Group justify="space-between" gap="xs" data-testid="usage-stat" data-stat={name}>
      <Text size="sm" c="dimmed">
        {name}
      </Text>
      <Text size="sm" fw={600}>
        {value}
      </Text>
    </Group>
  );
}

function Tile({ title, sub, range, highlighted }: { title: string; sub: string; range: UsageRange; highlighted: boolean }) {
  const pace = wordsPerMinute(range);
  return (
    <Paper
      withBorder
      radius="lg"
      p="md"
      data-testid="usage-tile"
      data-tile={title}
      style={highlighted ? { borderColor: "#4c6ef5", background: HIGHLIGHT_BACKGROUND } : undefined}
    >
      <Text fw={700}>{title}</Text>
      <Text size="xs" c="dimmed" mb="xs">
        {sub}
      </Text>
      <Text size="xl" fw={700} data-testid="tile-words">
        {formatCount(range.words)} <Text span size="sm" fw={400} c="dimmed">{range.words === 1 ? "word" : "words"}</Text>
      </Text>
      <Stack gap={2} mt="xs">
        <Stat name="Dictations" value={formatCount(range.dictations)} />
        <Stat name="Speaking" value={formatMinutes(range.minutes)} />
        {pace !== null && <Stat name="Pace" value={`${formatCount(pace)} wpm`} />}
        <Stat name="Est. cost" value={formatCost(range.costUsd)} />
        {range.failed > 0 && <Stat name="Failed" value={formatCount(range.failed)} />}
      </Stack>
    </Paper>
  );
}

export function UsagePage() {
  const [stats, setStats] = useState<UsageStats | null>(null);
  const [copied, setCopied] = useState(false);
  const stillShown = useShownRef();

  const load = useCallback(() => {
    invoke<UsageStats>("usage_stats")
      .then((s) => stillShown.current && setStats(s))
      .catch(() => {}); // the page keeps what it shows until the next event
  }, []);

  useWhenShown(() => {
    load();
    return () => setCopied(false);
  });
  useCoreEvent(EVENTS.historyUpdated, load);
  useCoreEvent(EVENTS.configChanged, load);

  const copySummary = async () => {
    if (!stats) return;
    try {
      await navigator.clipboard.writeText(usageSummary(stats.all));
    } catch {
      return;
    }
    setCopied(true);
    setTimeout(() => stillShown.current && setCopied(false), COPIED_MS);
  };

  const all = stats?.all;
  const pace = all ? wordsPerMinute(all) : null;

  return (
    <Stack gap="md" pt="md">
      <Group justify="space-between" align="flex-start">
        <div>
          <Title order={1} size="h2">Usage</Title>
          <Text c="dimmed" size="sm">
            OpenAI fuel on your key
          </Text>
        </div>
        {all && all.dictations > 0 && (
          <Button variant="default" onClick={() => void copySummary()}>
            {copied ? "Copied" : "Copy summary"}
          </Button>
        )}
      </Group>
      {!stats && (
        <SimpleGrid cols={{ base: 1, sm: 2 }} data-testid="usage-placeholder">
          {[0, 1, 2, 3].map((i) => (
            <Skeleton key={i} height={160} radius="lg" />
          ))}
        </SimpleGrid>
      )}
      {all && all.dictations === 0 && <Text data-testid="usage-empty">Dictate once and your OpenAI fuel shows here.</Text>}
      {stats && all && all.dictations > 0 && (
        <>
          <Paper withBorder radius="lg" p="lg" data-testid="usage-headline">
            <Text size="sm" c="dimmed">
              All time
            </Text>
            <Text fz={36} fw={800}>
              {formatCount(all.words)}
            </Text>
            <Text size="sm">{all.words === 1 ? "word on your key" : "words on your key"}</Text>
            <Text size="sm" c="dimmed" mt={4} data-testid="usage-headline-line">
              {`${formatMinutes(all.minutes)} speaking${pace !== null ? ` · ${formatCount(pace)} wpm` : ""} · ${formatCost(all.costUsd)} estimated`}
            </Text>
          </Paper>
          <SimpleGrid cols={{ base: 1, sm: 2, lg: 4 }} spacing="sm">
            {TILES.map((t) => (
              <Tile key={t.key} title={t.title} sub={t.sub} range={stats[t.key]} highlighted={t.key === "day"} />
            ))}
          </SimpleGrid>
        </>
      )}
    </Stack>
  );
}
