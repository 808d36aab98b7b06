// The Vocabulary page: the user's terms and their misspellings, saved as they are edited.
import {
  ActionIcon,
  Button,
  Group,
  Modal,
  Paper,
  SimpleGrid,
  Skeleton,
  Stack,
  Text,
  TextInput,
  Title,
  UnstyledButton,
} from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";
import { useCallback, useRef, useState } from "react";
import { invoke } from "../core";
import { saveConfig } from "../settings/saveConfig";
import { EVENTS } from "../events";
import { importProfilePacks } from "../profiles/applyProfile";
import { TERM_PACKS } from "../profiles/termPacks";
import { fillSettings } from "../settings/fillSettings";
import type { AppConfig, VocabEntry } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { useShownRef, useWhenShown } from "../ui/pageShown";
import {
  addAllSuggestions,
  addSuggestion,
  cardFromEntry,
  entriesFromCards,
  mergeWithStored,
  newCardId,
  newSuggestions,
  SORT_ORDERS,
  visibleCards,
  vocabKey,
  vocabPageCount,
  VOCAB_PAGE_SIZE,
  type SortOrder,
  type VocabCard,
} from "./cards";

const SAVE_DEBOUNCE_MS = 450;
const MAX_SUGGESTION_CHIPS = 8;
const MIN_SUGGEST_TERM_LENGTH = 2;

/** Cards for a vocabulary read from the core, keeping the ids and suggestions of cards shown. */
function rebuildCards(entries: VocabEntry[], shown: VocabCard[]): VocabCard[] {
  const byKey = new Map(shown.filter((c) => !c.fresh).map((c) => [vocabKey(c.term), c]));
  const rebuilt = entries.map((e) => {
    const card = cardFromEntry(e);
    const old = byKey.get(vocabKey(e.term));
    return old ? { ...card, id: old.id, suggestions: old.suggestions } : card;
  });
  return [...rebuilt, ...shown.filter((c) => c.fresh)];
}

function VocabCardView(props: {
  card: VocabCard;
  onTerm: (text: string) => void;
  onTermBlur: () => void;
  onMisspellings: (text: string) => void;
  onMisspellingsBlur: () => void;
  onAddSuggestion: (s: string) => void;
  onAddAll: () => void;
  onRemove: () => void;
}) {
  const { card } = props;
  const chips = card.suggestions.slice(0, MAX_SUGGESTION_CHIPS);
  // Each button says which term it acts on; the visible labels and the tooltip stay short.
  const term = card.term.trim();
  const termName = term === "" ? "the term without a spelling yet" : term;
  return (
    <Paper withBorder radius="md" p="md" data-testid="vocab-card" data-term={card.term}>
      <Group align="flex-start" wrap="nowrap" gap="sm">
        <Stack gap="xs" style={{ flex: 1 }}>
          <TextInput
            label="Correct spelling"
            placeholder="Cursor"
            value={card.term}
            onChange={(e) => props.onTerm(e.currentTarget.value)}
            onBlur={props.onTermBlur}
          />
          <TextInput
            label="Also fix"
            description="Comma-separated mis-hearings to replace"
            placeholder="console, consume"
            value={card.misspellings}
            onChange={(e) => props.onMisspellings(e.currentTarget.value)}
            onBlur={props.onMisspellingsBlur}
          />
          {chips.length > 0 && (
            <div data-testid="vocab-suggestions">
              <Text size="xs" c="dimmed" mb={4}>
                Suggested (tap to add):
              </Text>
              <Group gap={6}>
                {chips.map((s) => (
                  <Button
                    key={s}
                    size="compact-xs"
                    variant="light"
                    radius="xl"
                    aria-label={`Add ${s} to ${termName}`}
                    onClick={() => props.onAddSuggestion(s)}
                  >
                    {`+ ${s}`}
                  </Button>
                ))}
                <Button size="compact-xs" variant="subtle" aria-label={`Add all suggestions to ${termName}`} onClick={props.onAddAll}>
                  Add all
                </Button>
              </Group>
            </div>
          )}
        </Stack>
        <ActionIcon
          variant="subtle"
          color="gray"
          title="Remove term"
          aria-label={term === "" ? "Remove term without a spelling yet" : `Remove term ${term}`}
          onClick={props.onRemove}
        >
          ×
        </ActionIcon>
      </Group>
    </Paper>
  );
}

export function VocabularyPage() {
  const [cards, setCardsState] = useState<VocabCard[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [order, setOrder] = useState<SortOrder>("newest");
  const [sortOpen, setSortOpen] = useState(false);
  const [pageIndex, setPageIndex] = useState(0);
  const [message, setMessage] = useState("");
  const [removing, setRemoving] = useState(false);
  const cardsRef = useRef<VocabCard[]>([]);
  const cfgRef = useRef<AppConfig | null>(null);
  /** The vocabulary as this page last read or wrote it. */
  const seenRef = useRef<VocabEntry[]>([]);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const savesInFlight = useRef(0);
  const stillShown = useShownRef();

  const setCards = (update: (cards: VocabCard[]) => VocabCard[]) => {
    cardsRef.current = update(cardsRef.current);
    setCardsState(cardsRef.current);
  };

  const saveNow = useCallback(async (): Promise<boolean> => {
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = null;
    savesInFlight.current += 1;
    const pageEntries = entriesFromCards(cardsRef.current, Date.now());
    // Read the stored record first: vocabulary learned or added elsewhere meanwhile is kept.
    let stored: AppConfig | null = null;
    try {
      stored = fillSettings(await invoke<AppConfig>("get_config"));
    } catch {
      stored = null;
    }
    const vocab = stored ? mergeWithStored(pageEntries, stored.vocab, seenRef.current) : pageEntries;
    const base = stored ?? cfgRef.current;
    let ok = false;
    if (base) {
      const rec: AppConfig = { ...base, vocab, vocabPrompt: "" };
      try {
        await saveConfig(rec, base);
        ok = true;
        cfgRef.current = rec;
        seenRef.current = vocab;
        if (stillShown.current) {
          const have = new Set(cardsRef.current.map((c) => vocabKey(c.term)));
          const added = vocab.filter((e) => !have.has(vocabKey(e.term))).map(cardFromEntry);
          if (added.length > 0) setCards((cs) => [...cs, ...added]);
        }
      } catch (e) {
        if (stillShown.current) setMessage(String(e));
      }
    }
    savesInFlight.current -= 1;
    return ok;
  }, []);

  const scheduleSave = useCallback(() => {
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => void saveNow(), SAVE_DEBOUNCE_MS);
  }, [saveNow]);

  useWhenShown(() => {
    void (async () => {
      let rec: AppConfig;
      try {
        rec = fillSettings(await invoke<AppConfig>("get_config"));
      } catch {
        if (stillShown.current) setLoading(false);
        return;
      }
      // Opening the page loads the term packs of the current profile that are not imported yet.
      const merged = importProfilePacks(rec.usageProfile || "balanced", rec);
      const changed =
        merged.vocab.length !== rec.vocab.length || TERM_PACKS.some((p) => merged[p.flag] !== rec[p.flag]);
      let current = rec;
      if (changed) {
        try {
          const next = { ...merged, vocabPrompt: "" };
          await saveConfig(next, rec);
          current = next;
        } catch {
          // Not saved: the packs are merged again on the next visit.
        }
      }
      cfgRef.current = current;
      seenRef.current = current.vocab;
      if (!stillShown.current) return;
      // The cards already there keep their ids, so what they show is updated, not made anew; a
      // card never given a term, and the suggestions of the last visit, go as they did when the
      // page was made again at each visit.
      const kept = cardsRef.current.filter((c) => !c.fresh).map((c) => ({ ...c, suggestions: [] }));
      setCards(() => rebuildCards(merged.vocab, kept));
      setLoading(false);
    })();
    return () => {
      // An edit still waiting for its save is saved now rather than lost.
      if (saveTimer.current) void saveNow();
      setSearch("");
      setOrder("newest");
      setSortOpen(false);
      setPageIndex(0);
      setMessage("");
      setRemoving(false);
    };
  });

  // Changes made elsewhere are taken while no edit of this page waits for its save.
  useCoreEvent(EVENTS.configChanged, () => {
    if (saveTimer.current || savesInFlight.current > 0) return;
    invoke<AppConfig>("get_config")
      .then((raw) => {
        if (!stillShown.current || saveTimer.current || savesInFlight.current > 0) return;
        const rec = fillSettings(raw);
        cfgRef.current = rec;
        seenRef.current = rec.vocab;
        setCards((cs) => rebuildCards(rec.vocab, cs));
      })
      .catch(() => {});
  });

  const update = (id: string, patch: Partial<VocabCard>) =>
    setCards((cs) => cs.map((c) => (c.id === id ? { ...c, ...patch } : c)));

  const onTermBlur = (id: string) => {
    const card = cardsRef.current.find((c) => c.id === id);
    if (!card) return;
    const term = card.term.trim();
    update(id, { term, fresh: card.fresh && term === "" });
    if (term.length >= MIN_SUGGEST_TERM_LENGTH) {
      invoke<string[]>("suggest_vocab_misspellings", { term })
        .then((answer) => {
          const now = cardsRef.current.find((c) => c.id === id);
          if (!now || now.term.trim() !== term || !Array.isArray(answer)) return;
          update(id, { suggestions: newSuggestions(answer, now.misspellings) });
        })
        .catch(() => {});
    }
    scheduleSave();
  };

  const addTerm = () => {
    // Kept in the order added (which is also the stored order); fresh cards are shown on top.
    setCards((cs) => [
      ...cs,
      { id: newCardId(), term: "", misspellings: "", suggestions: [], addedAt: Date.now(), fresh: true },
    ]);
    setSearch("");
    setPageIndex(0);
  };

  const remove = async (id: string) => {
    setCards((cs) => cs.filter((c) => c.id !== id));
    setRemoving(true);
    setMessage("");
    await saveNow();
    if (stillShown.current) setRemoving(false);
  };

  const visible = visibleCards(cards, search, order);
  const pages = vocabPageCount(visible.length);
  const index = Math.min(pageIndex, pages - 1);
  const shown = visible.slice(index * VOCAB_PAGE_SIZE, (index + 1) * VOCAB_PAGE_SIZE);
  const orderLabel = SORT_ORDERS.find((o) => o.id === order)!.label;

  return (
    <Stack gap="md" pt="md">
      <Group justify="space-between" align="flex-start">
        <div>
          <Title order={1} size="h2">Vocabulary</Title>
          <Text c="dimmed" size="sm">
            Names and jargon to always get right
          </Text>
        </div>
        <Button onClick={addTerm} disabled={removing}>
          Add term
        </Button>
      </Group>
      <Text size="sm">Add the spelling you want. Clear typos auto-fix. Ordinary English words stay as suggestions.</Text>
      <Group align="flex-end" wrap="nowrap">
        <TextInput
          label="Search"
          placeholder="Find a term or misspelling…"
          leftSection={<IconSearch size={16} />}
          value={search}
          onChange={(e) => {
            setSearch(e.currentTarget.value);
            setPageIndex(0);
          }}
          style={{ flex: 1 }}
        />
        <div>
          <Text size="sm" fw={500} mb={4}>
            Sort
          </Text>
          <Button variant="default" onClick={() => setSortOpen(true)} aria-label={`Sort: ${orderLabel}`}>
            {orderLabel}
          </Button>
        </div>
      </Group>
      <Modal opened={sortOpen} onClose={() => setSortOpen(false)} title="Sort vocabulary" centered transitionProps={{ duration: 0 }}>
        <Text size="sm" c="dimmed" mb="sm">
          Newest first is the default
        </Text>
        <SimpleGrid cols={2} spacing="xs">
          {SORT_ORDERS.map((o) => (
            <UnstyledButton
              key={o.id}
              data-sort={o.id}
              aria-pressed={o.id === order}
              onClick={() => {
                setOrder(o.id);
                setPageIndex(0);
                setSortOpen(false);
              }}
              style={{
                border: `2px solid ${o.id === order ? "#4c6ef5" : "#dee2e6"}`,
                borderRadius: 10,
                padding: "10px 12px",
              }}
            >
              <Text fw={600}>{o.label}</Text>
              <Text size="xs" c="dimmed">
                {o.sublabel}
              </Text>
            </UnstyledButton>
          ))}
        </SimpleGrid>
      </Modal>

      {loading && (
        <Stack gap="sm">
          <Skeleton height={120} radius="md" />
          <Skeleton height={120} radius="md" />
        </Stack>
      )}

      {!loading && cards.length === 0 && (
        <Paper withBorder radius="lg" p="xl" data-testid="vocab-empty">
          <Stack align="center" gap="xs">
            <Title order={2} size="h3">No terms yet</Title>
            <Text c="dimmed">Add names, brands, and jargon Velmora Ondrel should get right.</Text>
            <Button onClick={addTerm} disabled={removing}>
              Add your first term
            </Button>
          </Stack>
        </Paper>
      )}

      {!loading && cards.length > 0 && visible.length === 0 && (
        <Text c="dimmed" data-testid="vocab-no-matches">{`No terms match “${search.trim()}”.`}</Text>
      )}

      {shown.map((card) => (
        <VocabCardView
          key={card.id}
          card={card}
          onTerm={(term) => {
            update(card.id, { term, suggestions: [] });
            scheduleSave();
          }}
          onTermBlur={() => onTermBlur(card.id)}
          onMisspellings={(misspellings) => {
            update(card.id, { misspellings });
            scheduleSave();
          }}
          onMisspellingsBlur={scheduleSave}
          onAddSuggestion={(s) => {
            update(card.id, {
              misspellings: addSuggestion(card.misspellings, s),
              suggestions: card.suggestions.filter((x) => x !== s),
            });
            scheduleSave();
          }}
          onAddAll={() => {
            update(card.id, { misspellings: addAllSuggestions(card.misspellings, card.suggestions), suggestions: [] });
            scheduleSave();
          }}
          onRemove={() => void remove(card.id)}
        />
      ))}

      {visible.length > VOCAB_PAGE_SIZE && (
        <Group justify="space-between" data-testid="vocab-pagination">
          <Button variant="default" disabled={index === 0} onClick={() => setPageIndex(index - 1)}>
            Previous
          </Button>
          <Text size="sm" data-testid="vocab-page-label">{`Page ${index + 1} of ${pages} · ${visible.length} terms`}</Text>
          <Button variant="default" disabled={index >= pages - 1} onClick={() => setPageIndex(index + 1)}>
            Next
          </Button>
        </Group>
      )}

      {message !== "" && (
        <Text size="sm" c="red" data-testid="vocab-message" role="status">
          {message}
        </Text>
      )}
    </Stack>
  );
}
