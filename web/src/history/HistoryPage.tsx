// The History page: the dictations, newest first, paged by 20 rows with a debounced search.
import { Button, Group, Paper, Skeleton, Stack, Text, TextInput, Title } from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../core";
import { shortcutInText } from "../shortcuts";
import { EVENTS } from "../events";
import type { AppConfig, HistoryPage as HistoryPageAnswer, TranscriptRow } from "../types";
import { AppMark } from "../ui/AppMark";
import { countText } from "../ui/countText";
import { useCoreEvent } from "../ui/useCoreEvent";
import { usePageShown, useShownRef, useWhenShown } from "../ui/pageShown";
import { groupByDay, HISTORY_PAGE_SIZE, pageCount } from "./format";
import { HistoryRow } from "./HistoryRow";

const SEARCH_DEBOUNCE_MS = 220;
const ACTION_CONFIRM_MS = 1800;
const DEFAULT_PTT_TEXT = "Ctrl+Alt+Space";

export function HistoryPage({ onOpenSettings }: { onOpenSettings: () => void }) {
  const [rows, setRows] = useState<TranscriptRow[]>([]);
  const [total, setTotal] = useState(0);
  const [pageIndex, setPageIndex] = useState(0);
  const [searchText, setSearchText] = useState("");
  const [appliedSearch, setAppliedSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [editText, setEditText] = useState("");
  const [saving, setSaving] = useState(false);
  const [retryingId, setRetryingId] = useState<number | null>(null);
  // A failed retry is told on its own row, where the user pressed Retry.
  const [retryError, setRetryError] = useState<{ id: number; text: string } | null>(null);
  const [confirmDeleteId, setConfirmDeleteId] = useState<number | null>(null);
  const [copiedIds, setCopiedIds] = useState<number[]>([]);
  const [pastedIds, setPastedIds] = useState<number[]>([]);
  const [pttText, setPttText] = useState(DEFAULT_PTT_TEXT);
  const [apiKeyBlank, setApiKeyBlank] = useState(false);

  const current = useRef({ pageIndex: 0, search: "" });
  current.current = { pageIndex, search: appliedSearch };
  const shown = usePageShown();
  const stillShown = useShownRef();

  const load = useCallback(async (index: number, search: string) => {
    setLoading(true);
    setError(null);
    try {
      const answer = await invoke<HistoryPageAnswer>("list_history", {
        query: search.trim() === "" ? null : search,
        limit: HISTORY_PAGE_SIZE,
        offset: index * HISTORY_PAGE_SIZE,
      });
      if (!stillShown.current) return;
      setRows(answer.rows);
      setTotal(answer.total);
      // Rows removed elsewhere can leave this page past the end: go to the last one that exists.
      const last = pageCount(answer.total) - 1;
      if (answer.rows.length === 0 && index > last) setPageIndex(last);
    } catch (e) {
      if (stillShown.current) setError(String(e));
    } finally {
      if (stillShown.current) setLoading(false);
    }
  }, []);

  const reload = useCallback(() => load(current.current.pageIndex, current.current.search), [load]);

  useEffect(() => {
    if (!shown) return;
    setRetryError(null);
    void load(pageIndex, appliedSearch);
  }, [load, pageIndex, appliedSearch, shown]);

  useWhenShown(() => {
    invoke<AppConfig>("get_config")
      .then((cfg) => {
        if (!stillShown.current) return;
        setPttText(cfg.hotkeys?.pushToTalk ?? DEFAULT_PTT_TEXT);
        setApiKeyBlank((cfg.apiKey ?? "").trim() === "");
      })
      .catch(() => {});
    // Shown again, the page starts as it did when first made: the first page of every row, no
    // search, no editor or question open. Its rows stay until the new list replaces them.
    return () => {
      setPageIndex(0);
      setSearchText("");
      setAppliedSearch("");
      setError(null);
      setEditingId(null);
      setSaving(false);
      setRetryingId(null);
      setRetryError(null);
      setConfirmDeleteId(null);
      setCopiedIds([]);
      setPastedIds([]);
    };
  });

  useCoreEvent(EVENTS.historyUpdated, () => void reload());

  // The search applies 220 ms after the last keystroke; the first render applies nothing.
  const firstSearchRender = useRef(true);
  useEffect(() => {
    if (firstSearchRender.current) {
      firstSearchRender.current = false;
      return undefined;
    }
    const timer = setTimeout(() => {
      // Text typed and taken back within the wait changes nothing, so nothing reloads.
      if (searchText === current.current.search) return;
      setAppliedSearch(searchText);
      setPageIndex(0);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [searchText]);

  const pages = pageCount(total);
  const goToPage = (index: number) => setPageIndex(Math.min(Math.max(0, index), pages - 1));

  const flash = (setIds: (f: (ids: number[]) => number[]) => void, id: number) => {
    setIds((ids) => [...ids, id]);
    setTimeout(() => {
      if (stillShown.current) setIds((ids) => ids.filter((x) => x !== id));
    }, ACTION_CONFIRM_MS);
  };

  const onRetry = async (id: number) => {
    setRetryingId(id);
    setRetryError(null);
    let failure: string | null = null;
    try {
      await invoke<string>("retry_transcript_cmd", { id });
    } catch (e) {
      failure = String(e);
    }
    await reload();
    if (failure !== null && stillShown.current) setRetryError({ id, text: failure });
    if (stillShown.current) setRetryingId(null);
  };

  const onSaveEdit = async (id: number) => {
    setSaving(true);
    try {
      await invoke("update_transcript", { id, text: editText });
      if (!stillShown.current) return;
      setEditingId(null);
      void reload();
    } catch (e) {
      if (stillShown.current) setError(String(e));
    } finally {
      if (stillShown.current) setSaving(false);
    }
  };

  const onCopy = async (id: number) => {
    try {
      await invoke("copy_transcript", { id });
      if (stillShown.current) flash(setCopiedIds, id);
    } catch (e) {
      if (stillShown.current) setError(String(e));
    }
  };

  const onPaste = async (id: number) => {
    try {
      await invoke("paste_transcript", { id });
      if (stillShown.current) flash(setPastedIds, id);
    } catch (e) {
      if (stillShown.current) setError(String(e));
    }
  };

  const onConfirmDelete = async (id: number) => {
    try {
      await invoke("delete_transcript", { id });
    } catch {
      return; // the question stays open; the core reports the failure itself
    }
    if (!stillShown.current) return;
    setConfirmDeleteId(null);
    void reload();
  };

  const groups = useMemo(() => groupByDay(rows, new Date()), [rows]);
  const searching = appliedSearch.trim() !== "";
  const firstUseEmpty = rows.length === 0 && !searching && !loading;
  const noMatches = rows.length === 0 && searching && !loading;

  return (
    <Stack gap="md" pt="md">
      <div>
        <Title order={1} size="h2">History</Title>
        <Text c="dimmed" size="sm" data-testid="history-subtitle">
          {total > 0 ? countText(total, "dictation", "dictations") : "Recent dictations"}
        </Text>
      </div>

      {!firstUseEmpty && (
        <TextInput
          placeholder="Search transcripts…"
          aria-label="Search transcripts"
          leftSection={<IconSearch size={16} />}
          value={searchText}
          onChange={(e) => setSearchText(e.currentTarget.value)}
        />
      )}

      {error !== null && (
        <Text c="red" size="sm" role="alert" data-testid="history-error">
          {error}
        </Text>
      )}

      {loading && rows.length === 0 && (
        <Stack gap="sm" data-testid="history-placeholders">
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} height={84} radius="md" />
          ))}
        </Stack>
      )}

      {firstUseEmpty && (
        <Paper p="xl" radius="lg" withBorder data-testid="history-empty">
          <Stack align="center" gap="xs">
            <AppMark size={40} />
            <Title order={2} size="h3">Ready when you are</Title>
            <Text c="dimmed">Press {shortcutInText(pttText)} and speak.</Text>
            {apiKeyBlank && (
              <Button mt="sm" onClick={onOpenSettings}>
                Add API key
              </Button>
            )}
          </Stack>
        </Paper>
      )}

      {noMatches && (
        <Paper p="xl" radius="lg" withBorder data-testid="history-no-matches">
          <Stack align="center" gap={4}>
            <Title order={2} size="h3">No matches</Title>
            <Text c="dimmed">Try a different search term.</Text>
          </Stack>
        </Paper>
      )}

      {groups.map((group) => (
        <section key={group.key} aria-label={group.label}>
          <Text fw={600} size="sm" c="dimmed" mb={6} data-testid="day-label">
            {group.label}
          </Text>
          <Stack gap="sm">
            {group.rows.map((row) => (
              <HistoryRow
                key={row.id}
                row={row}
                editing={editingId === row.id}
                editText={editText}
                onEditText={setEditText}
                anotherEditing={editingId !== null && editingId !== row.id}
                saving={saving}
                retrying={retryingId === row.id}
                retryError={retryError?.id === row.id ? retryError.text : null}
                anyRetrying={retryingId !== null}
                confirmingDelete={confirmDeleteId === row.id}
                copied={copiedIds.includes(row.id)}
                pasted={pastedIds.includes(row.id)}
                onRetry={() => void onRetry(row.id)}
                onEdit={() => {
                  setEditingId(row.id);
                  setEditText(row.text);
                }}
                onSaveEdit={() => void onSaveEdit(row.id)}
                onCancelEdit={() => setEditingId(null)}
                onCopy={() => void onCopy(row.id)}
                onPaste={() => void onPaste(row.id)}
                onAskDelete={() => setConfirmDeleteId(row.id)}
                onConfirmDelete={() => void onConfirmDelete(row.id)}
                onCancelDelete={() => setConfirmDeleteId(null)}
              />
            ))}
          </Stack>
        </section>
      ))}

      {total > HISTORY_PAGE_SIZE && (
        <Group justify="space-between" data-testid="history-pagination">
          <Button variant="default" disabled={pageIndex === 0 || loading} onClick={() => goToPage(pageIndex - 1)}>
            Previous
          </Button>
          <Text size="sm" data-testid="history-page-label">
            {`Page ${pageIndex + 1} of ${pages} · ${total.toLocaleString()} total`}
          </Text>
          <Button
            variant="default"
            disabled={pageIndex >= pages - 1 || loading}
            onClick={() => goToPage(pageIndex + 1)}
          >
            Next
          </Button>
        </Group>
      )}
    </Stack>
  );
}
