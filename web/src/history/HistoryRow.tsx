// One history entry: time, chips, body and its actions.
import { Button, Group, Textarea } from "@mantine/core";
import { IconCheck, IconClipboardText, IconCopy, IconPencil, IconRefresh, IconTrash } from "@tabler/icons-react";
import type { TranscriptRow } from "../types";
import "./historyRow.css";
import { durationChip, modelChip, rowBody, rowName, statusBadge, timeLabel, wordsChip } from "./format";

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

function badgeTone(badge: string): string {
  if (badge === "Done") return "green";
  if (badge === "Failed") return "red";
  if (badge === "Cancelled") return "gray";
  return "yellow";
}

// The row itself is plain elements styled by historyRow.css (see there why); the toolkit's
// components appear only in the editor and the delete question, which the user opens.
export function HistoryRow(p: HistoryRowProps) {
  const { row } = p;
  const hasText = row.text !== "";
  const muted = row.status !== "ok";
  const duration = durationChip(row.durationMs);
  const words = wordsChip(row.text);
  const model = modelChip(row.model);
  const badge = statusBadge(row.status);
  // Each button says which row it acts on; its tooltip keeps the bare verb.
  const name = rowName(row);

  return (
    <div className="vo-row" data-testid="history-row" data-row-id={row.id} data-muted={muted || undefined}>
      <div className="vo-row-head">
        <div className="vo-row-chips">
          <p className="vo-row-time" data-testid="row-time">
            {timeLabel(row.createdAt)}
          </p>
          {duration !== null && (
            <span className="vo-chip" data-tone="gray" data-testid="chip-duration">
              {duration}
            </span>
          )}
          {words !== null && (
            <span className="vo-chip" data-tone="gray" data-testid="chip-words">
              {words}
            </span>
          )}
          {model !== null && (
            <span className="vo-chip" data-tone="indigo" data-testid="chip-model">
              {model}
            </span>
          )}
          <span className="vo-chip" data-tone={badgeTone(badge)} data-testid="chip-status">
            {badge}
          </span>
          {row.canRetry && (
            <span className="vo-chip" data-tone="teal-outline" data-testid="chip-audio">
              Audio saved
            </span>
          )}
        </div>
        <div className="vo-row-actions">
          {row.canRetry && (
            <button
              type="button"
              className="vo-row-button"
              aria-label={`${p.retrying ? "Retrying" : "Retry"} ${name}`}
              disabled={p.anyRetrying}
              onClick={p.onRetry}
            >
              <IconRefresh size={14} />
              {p.retrying ? "Retrying…" : "Retry"}
            </button>
          )}
          <button
            type="button"
            className="vo-row-icon"
            aria-label={`Edit ${name}`}
            title="Edit"
            disabled={!hasText || p.anotherEditing}
            onClick={p.onEdit}
          >
            <IconPencil size={16} />
          </button>
          <button
            type="button"
            className="vo-row-icon"
            data-tone={p.copied ? "green" : undefined}
            aria-label={`${p.copied ? "Copied" : "Copy"} ${name}`}
            title={p.copied ? "Copied" : "Copy"}
            disabled={!hasText}
            onClick={p.onCopy}
          >
            {p.copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
          </button>
          <button
            type="button"
            className="vo-row-icon"
            data-tone={p.pasted ? "green" : undefined}
            aria-label={`${p.pasted ? "Pasted" : "Paste"} ${name}`}
            title={p.pasted ? "Pasted" : "Paste"}
            disabled={!hasText}
            onClick={p.onPaste}
          >
            {p.pasted ? <IconCheck size={16} /> : <IconClipboardText size={16} />}
          </button>
          <button
            type="button"
            className="vo-row-icon"
            data-tone="red"
            aria-label={`Delete ${name}`}
            title="Delete"
            disabled={p.anyRetrying}
            onClick={p.onAskDelete}
          >
            <IconTrash size={16} />
          </button>
        </div>
      </div>

      {p.editing ? (
        <div style={{ marginTop: 10 }}>
          <Textarea
            rows={4}
            aria-label="Transcript text"
            value={p.editText}
            onChange={(e) => p.onEditText(e.currentTarget.value)}
          />
          <Group gap="xs" mt="xs">
            <Button size="xs" disabled={p.saving} onClick={p.onSaveEdit} aria-label={`${p.saving ? "Saving" : "Save"} ${name}`}>
              {p.saving ? "Saving…" : "Save"}
            </Button>
            <Button size="xs" variant="default" onClick={p.onCancelEdit} aria-label={`Cancel editing ${name}`}>
              Cancel
            </Button>
          </Group>
        </div>
      ) : (
        <p className="vo-row-body" data-testid="row-body">
          {rowBody(row)}
        </p>
      )}

      {p.retryError !== null && (
        <p className="vo-row-error" role="alert" data-testid="row-error">
          {p.retryError}
        </p>
      )}

      {p.confirmingDelete && (
        <Group gap="xs" mt="sm" data-testid="delete-confirm">
          <Button size="xs" color="red" onClick={p.onConfirmDelete} aria-label={`Confirm deleting ${name}`}>
            Confirm
          </Button>
          <Button size="xs" variant="default" onClick={p.onCancelDelete} aria-label={`Cancel deleting ${name}`}>
            Cancel
          </Button>
        </Group>
      )}
    </div>
  );
}
