// One history entry: time, chips, body and its actions.
import { ActionIcon, Badge, Button, Group, Paper, Text, Textarea } from "@mantine/core";
import { IconCheck, IconClipboardText, IconCopy, IconPencil, IconRefresh, IconTrash } from "@tabler/icons-react";
import type { TranscriptRow } from "../types";
import { durationChip, modelChip, rowBody, statusBadge, timeLabel, wordsChip } from "./format";

export interface HistoryRowProps {
  row: TranscriptRow;
  editing: boolean;
  editText: string;
  onEditText: (text: string) => void;
  anotherEditing: boolean;
  saving: boolean;
  retrying: boolean;
  /** Why the last retry of this row failed, shown under its body. */
  retryError: string | null;
  anyRetrying: boolean;
  confirmingDelete: boolean;
  copied: boolean;
  pasted: boolean;
  onRetry: () => void;
  onEdit: () => void;
  onSaveEdit: () => void;
  onCancelEdit: () => void;
  onCopy: () => void;
  onPaste: () => void;
  onAskDelete: () => void;
  onConfirmDelete: () => void;
  onCancelDelete: () => void;
}

function badgeColour(badge: string): string {
  if (badge === "Done") return "green";
  if (badge === "Failed") return "red";
  if (badge === "Cancelled") return "gray";
  return "yellow";
}

export function HistoryRow(p: HistoryRowProps) {
  const { row } = p;
  const hasText = row.text !== "";
  const muted = row.status !== "ok";
  const duration = durationChip(row.durationMs);
  const words = wordsChip(row.text);
  const model = modelChip(row.model);
  const badge = statusBadge(row.status);

  return (
    <Paper
      withBorder
      radius="md"
      p="md"
      data-testid="history-row"
      data-row-id={row.id}
      data-muted={muted || undefined}
      bg={muted ? "gray.0" : undefined}
    >
      <Group justify="space-between" align="flex-start" wrap="nowrap" gap="sm">
        <Group gap={6} wrap="wrap">
          <Text size="sm" fw={600} data-testid="row-time">
            {timeLabel(row.createdAt)}
          </Text>
          {duration !== null && (
            <Badge variant="light" color="gray" data-testid="chip-duration">
              {duration}
            </Badge>
          )}
          {words !== null && (
            <Badge variant="light" color="gray" data-testid="chip-words">
              {words}
            </Badge>
          )}
          {model !== null && (
            <Badge variant="light" color="indigo" data-testid="chip-model">
              {model}
            </Badge>
          )}
          <Badge variant="light" color={badgeColour(badge)} data-testid="chip-status">
            {badge}
          </Badge>
          {row.canRetry && (
            <Badge variant="outline" color="teal" data-testid="chip-audio">
              Audio saved
            </Badge>
          )}
        </Group>
        <Group gap={4} wrap="nowrap">
          {row.canRetry && (
            <Button
              size="compact-sm"
              variant="light"
              leftSection={<IconRefresh size={14} />}
              disabled={p.anyRetrying}
              onClick={p.onRetry}
            >
              {p.retrying ? "Retrying…" : "Retry"}
            </Button>
          )}
          <ActionIcon
            variant="subtle"
            color="gray"
            aria-label="Edit"
            title="Edit"
            disabled={!hasText || p.anotherEditing}
            onClick={p.onEdit}
          >
            <IconPencil size={16} />
          </ActionIcon>
          <ActionIcon
            variant="subtle"
            color={p.copied ? "green" : "gray"}
            aria-label={p.copied ? "Copied" : "Copy"}
            title={p.copied ? "Copied" : "Copy"}
            disabled={!hasText}
            onClick={p.onCopy}
          >
            {p.copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
          </ActionIcon>
          <ActionIcon
            variant="subtle"
            color={p.pasted ? "green" : "gray"}
            aria-label={p.pasted ? "Pasted" : "Paste"}
            title={p.pasted ? "Pasted" : "Paste"}
            disabled={!hasText}
            onClick={p.onPaste}
          >
            {p.pasted ? <IconCheck size={16} /> : <IconClipboardText size={16} />}
          </ActionIcon>
          <ActionIcon
            variant="subtle"
            color="red"
            aria-label="Delete"
            title="Delete"
            disabled={p.anyRetrying}
            onClick={p.onAskDelete}
          >
            <IconTrash size={16} />
          </ActionIcon>
        </Group>
      </Group>

      {p.editing ? (
        <div style={{ marginTop: 10 }}>
          <Textarea
            rows={4}
            aria-label="Transcript text"
            value={p.editText}
            onChange={(e) => p.onEditText(e.currentTarget.value)}
          />
          <Group gap="xs" mt="xs">
            <Button size="xs" disabled={p.saving} onClick={p.onSaveEdit}>
              {p.saving ? "Saving…" : "Save"}
            </Button>
            <Button size="xs" variant="default" onClick={p.onCancelEdit}>
              Cancel
            </Button>
          </Group>
        </div>
      ) : (
        <Text
          mt={8}
          c={muted ? "dimmed" : undefined}
          style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}
          data-testid="row-body"
        >
          {rowBody(row)}
        </Text>
      )}

      {p.retryError !== null && (
        <Text size="sm" c="red" mt={6} role="alert" data-testid="row-error">
          {p.retryError}
        </Text>
      )}

      {p.confirmingDelete && (
        <Group gap="xs" mt="sm" data-testid="delete-confirm">
          <Button size="xs" color="red" onClick={p.onConfirmDelete}>
            Confirm
          </Button>
          <Button size="xs" variant="default" onClick={p.onCancelDelete}>
            Cancel
          </Button>
        </Group>
      )}
    </Paper>
  );
}
