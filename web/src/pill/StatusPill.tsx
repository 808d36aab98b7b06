// The status pill: what the page shows in the transparent, click-through overlay window, which
// loads it from pill.html.
import { IconMicrophone } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { invoke, ready } from "../core";
import { EVENTS } from "../events";
import { normalizeShortcut } from "../shortcuts";
import type { AppConfig, Hotkeys, OverlayState, VocabLearned } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { useDrawnAreaReport } from "./drawnArea";
import {
  DEFAULT_HOTKEYS,
  hintKeysText,
  learnedMessage,
  pillAccessibleName,
  pillColours,
  pillHints,
  pillLabel,
  pillPulses,
  pillStackVisible,
} from "./pillModel";

// The rounded ends of a row draw a faint edge just past its box. An invisible outline widens
// what the browser repaints when the row goes, so that the edge goes with it.
const REPAINT_EDGE = "1px solid transparent";

interface PillState {
  phase: string;
  message: string;
  recordSource: string | null;
}

function normalizedHotkeys(h: Partial<Hotkeys> | undefined, fallback: Hotkeys): Hotkeys {
  const pick = (v: unknown, d: string) => (typeof v === "string" ? normalizeShortcut(v) : d);
  return {
    pushToTalk: pick(h?.pushToTalk, fallback.pushToTalk),
    handsFree: pick(h?.handsFree, fallback.handsFree),
    pasteLast: pick(h?.pasteLast, fallback.pasteLast),
    cancel: pick(h?.cancel, fallback.cancel),
  };
}

export function StatusPill() {
  const [state, setState] = useState<PillState>({ phase: "idle", message: "", recordSource: null });
  const [hovered, setHovered] = useState(false);
  const [hotkeys, setHotkeys] = useState<Hotkeys>(DEFAULT_HOTKEYS);
  const pill = useRef<HTMLDivElement>(null);
  useDrawnAreaReport(pill);

  useEffect(() => {
    // The page's own entry (pill.html) keeps the background transparent and the page unscrolled
    // from the first frame on.
    invoke<Partial<OverlayState>>("get_overlay")
      .then((o) => {
        if (!o) return;
        setState((s) => ({
          phase: typeof o.phase === "string" ? o.phase : s.phase,
          message: typeof o.message === "string" ? o.message : s.message,
          recordSource: o.recordSource !== undefined ? o.recordSource : s.recordSource,
        }));
      })
      .catch(() => {});
    invoke<AppConfig>("get_config")
      .then((cfg) => setHotkeys((h) => normalizedHotkeys(cfg?.hotkeys, h)))
      .catch(() => {});
  }, []);

  useCoreEvent<Partial<OverlayState> | null>(EVENTS.overlay, (p) => {
    setState({
      phase: typeof p?.phase === "string" ? p.phase : "idle",
      message: typeof p?.message === "string" ? p.message : "",
      recordSource: typeof p?.recordSource === "string" ? p.recordSource : null,
    });
  });
  useCoreEvent<Partial<VocabLearned> | null>(EVENTS.vocabLearned, (p) => {
    const term = typeof p?.term === "string" ? p.term : "";
    if (term.trim() === "") return;
    const misspelling = typeof p?.misspelling === "string" ? p.misspelling : "";
    setState({ phase: "learned", message: learnedMessage(term, misspelling), recordSource: null });
  });
  useCoreEvent<boolean>(EVENTS.overlayHover, (p) => setHovered(p === true));
  useCoreEvent<Partial<Hotkeys> | null>(EVENTS.configChanged, (p) => {
    setHotkeys((h) => normalizedHotkeys(p ?? undefined, h));
  });

  useEffect(() => ready(), []);

  const label = pillLabel(state.phase, state.message);
  const hints = pillHints(state.phase, state.recordSource, hotkeys);
  const colours = pillColours(state.phase);

  return (
    <div
      ref={pill}
      data-testid="pill"
      data-phase={state.phase}
      style={{
        position: "fixed",
        left: "50%",
        bottom: 4,
        width: 240,
        height: 132,
        transform: "translateX(-50%)",
        pointerEvents: "none",
        userSelect: "none",
      }}
    >
      {pillStackVisible(state.phase, hovered) && (
        <div
          role="status"
          aria-label={pillAccessibleName(label, hints)}
          data-testid="pill-stack"
          style={{
            position: "absolute",
            left: 0,
            right: 0,
            bottom: 48,
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            gap: 4,
          }}
        >
          <div
            data-testid="pill-chip"
            style={{
              background: colours.chip,
              color: colours.chipText,
              borderRadius: 999,
              padding: "3px 10px",
              fontSize: 12,
              outline: REPAINT_EDGE,
              fontWeight: 600,
              maxWidth: 236,
              overflow: "hidden",
              textOverflow: "ellipsis",
              whiteSpace: "nowrap",
            }}
          >
            {label}
          </div>
          {hints.map((h) => (
            <div
              key={h.action}
              data-testid="pill-hint"
              style={{
                background: "rgba(12, 12, 14, 0.92)",
                color: "#e8e8ec",
                borderRadius: 999,
                padding: "2px 9px",
                fontSize: 11,
                outline: REPAINT_EDGE,
                whiteSpace: "nowrap",
              }}
            >
              {h.action} <b>{hintKeysText(h)}</b>
            </div>
          ))}
        </div>
      )}
      <div
        data-testid="pill-mark"
        style={{
          position: "absolute",
          left: "50%",
          bottom: 0,
          width: 36,
          height: 36,
          marginLeft: -18,
          borderRadius: "50%",
          background: colours.mark,
          color: colours.icon,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          boxShadow: "0 2px 8px rgba(0, 0, 0, 0.35)",
        }}
      >
        <IconMicrophone
          size={20}
          stroke={2}
          className={pillPulses(state.phase) ? "vo-pulse" : undefined}
          data-testid="pill-icon"
          aria-hidden="true"
        />
      </div>
    </div>
  );
}
