// The main window's frame: sidebar, one page at a time, the toast and the first-run coach.
//
// A page is made the first time it is shown and then kept, hidden (and out of the accessibility
// tree and the keyboard's reach) while another is shown: WebKitGTK keeps some memory for good
// each time it makes the boxes of the toolkit's elements (whose style attributes carry CSS
// variables), so pages made anew at every switch made the web process grow for as long as the
// user moved between them (mainWindow.css says how a kept page is hidden, and why not by
// display: none). A kept page learns that it is shown again through PageShownContext
// (ui/pageShown.ts).
import { ActionIcon } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import { IconLayoutSidebarLeftCollapse, IconLayoutSidebarLeftExpand } from "@tabler/icons-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Coach } from "../coach/Coach";
import { invoke, ready } from "../core";
import { EVENTS } from "../events";
import { HistoryPage } from "../history/HistoryPage";
import { AccountPage } from "../account/AccountPage";
import { DEFAULT_HOTKEYS } from "../pill/pillModel";
import { ProfilesPage } from "../profiles/ProfilesPage";
import { SettingsPage, type ShortcutReport } from "../settings/SettingsPage";
import { UsagePage } from "../usage/UsagePage";
import { VocabularyPage } from "../vocabulary/VocabularyPage";
import { isHeldElsewhereReport, normalizeShortcut, shortcutErrorText } from "../shortcuts";
import type { AppConfig, PageName } from "../types";
import { useCoreEvent } from "../ui/useCoreEvent";
import { Sidebar } from "./Sidebar";
import { isApiKeySavedToast, TOAST_LONG_MS, toastDurationMs, toastKind } from "./toast";
import { ToastView, type Toast } from "./ToastView";
import { PAGE_BACKGROUND } from "../theme";
import { PageShownContext } from "../ui/pageShown";
import "./mainWindow.css";

export const DEFAULT_PTT_LABEL = "Ctrl+Alt+Space";

const NAVIGABLE: PageName[] = ["settings", "vocabulary", "account", "usage", "profiles"];
/** The pages in the order they sit in the document, each made at its first showing. */
const PAGE_ORDER: PageName[] = ["history", "usage", "profiles", "vocabulary", "account", "settings"];

export function pageFromNavigate(payload: unknown): PageName {
  return NAVIGABLE.includes(payload as PageName) ? (payload as PageName) : "history";
}

export function MainWindow() {
  const [page, setPage] = useState<PageName>("history");
  const [made, setMade] = useState<ReadonlySet<PageName>>(() => new Set<PageName>(["history"]));
  if (!made.has(page)) setMade(new Set(made).add(page));
  const pagesRef = useRef<HTMLDivElement>(null);
  const [expanded, setExpanded] = useState(true);
  const [toast, setToast] = useState<Toast | null>(null);
  const [apiKeyPresent, setApiKeyPresent] = useState(false);
  const [pttLabel, setPttLabel] = useState(DEFAULT_PTT_LABEL);
  const [practiceKeys, setPracticeKeys] = useState({ handsFree: DEFAULT_HOTKEYS.handsFree, cancel: DEFAULT_HOTKEYS.cancel });
  // How many times the stored API key was seen to change to another non-empty key.
  const [apiKeySaves, setApiKeySaves] = useState(0);
  const lastApiKey = useRef<string | null>(null);
  const [coachShown, setCoachShown] = useState(false);
  // The last shortcut problem the core reported, until the Settings page has shown it: the page
  // may not be there to hear the event (another page is shown, or it is still coming).
  const [shortcutReport, setShortcutReport] = useState<ShortcutReport | null>(null);
  const [spotlight, setSpotlight] = useState(false);
  const narrow = useMediaQuery("(max-width: 699px)", false, { getInitialValueInEffect: false });

  const readFrameSettings = useCallback(() => {
    invoke<AppConfig>("get_config")
      .then((cfg) => {
        const key = (cfg.apiKey ?? "").trim();
        setApiKeyPresent(key !== "");
        if (lastApiKey.current !== null && key !== "" && key !== lastApiKey.current) setApiKeySaves((n) => n + 1);
        lastApiKey.current = key;
        const ptt = (cfg.hotkeys?.pushToTalk ?? "").trim();
        setPttLabel(ptt === "" ? DEFAULT_PTT_LABEL : ptt);
        const handsFree = normalizeShortcut(cfg.hotkeys?.handsFree ?? "");
        const cancel = normalizeShortcut(cfg.hotkeys?.cancel ?? "");
        setPracticeKeys({
          handsFree: handsFree === "" ? DEFAULT_HOTKEYS.handsFree : handsFree,
          cancel: cancel === "" ? DEFAULT_HOTKEYS.cancel : cancel,
        });
        setCoachShown(cfg.onboardingCompletedAt === undefined || cfg.onboardingCompletedAt === null);
      })
      .catch(() => setCoachShown(false));
  }, []);

  useEffect(() => readFrameSettings(), [readFrameSettings]);

  const showToast = useCallback((text: string) => {
    setToast({ text, kind: toastKind(text), durationMs: toastDurationMs(text) });
  }, []);

  useCoreEvent<unknown>(EVENTS.navigate, (p) => setPage(pageFromNavigate(p)));
  useCoreEvent<unknown>(EVENTS.toast, (p) => {
    const text = typeof p === "string" ? p : String(p ?? "");
    showToast(text);
    if (isApiKeySavedToast(text)) setApiKeyPresent(true);
  });
  // A shortcut the core could not register is always a warning the user has to act on, whatever
  // words its text happens to hold ("already in use" must not read as a success).
  useCoreEvent<unknown>(EVENTS.hotkeyError, (p) => {
    const error = typeof p === "string" ? p : "";
    const text = shortcutErrorText(error);
    setPage("settings");
    setToast({ text, kind: "warn", durationMs: TOAST_LONG_MS });
    setShortcutReport({ text, heldElsewhere: isHeldElsewhereReport(error) });
  });
  useCoreEvent<unknown>(EVENTS.configChanged, () => readFrameSettings());

  // Each toast gets its own full time; a replaced toast's timer clears nothing.
  useEffect(() => {
    if (!toast) return undefined;
    const timer = setTimeout(() => setToast((current) => (current === toast ? null : current)), toast.durationMs);
    return () => clearTimeout(timer);
  }, [toast]);

  // Runs after every child's listeners are in place.
  useEffect(() => ready(), []);

  // The page shown starts at its top, and the keyboard focus never stays in a hidden page (before
  // the pages' own effects, which may focus a field or scroll to a section).
  useLayoutEffect(() => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused.closest("[data-page-view][hidden]")) focused.blur();
    pagesRef.current?.closest("main")?.scrollTo(0, 0);
  }, [page]);

  const openSettings = useCallback(() => setPage("settings"), []);
  const openSettingsWithSpotlight = useCallback(() => {
    setPage("settings");
    setSpotlight(true);
  }, []);
  const openHistory = useCallback(() => setPage("history"), []);
  const shortcutReportShown = useCallback(
    (report: ShortcutReport) => setShortcutReport((current) => (current === report ? null : current)),
    [],
  );
  const closeCoach = useCallback(() => {
    setCoachShown(false);
    setSpotlight(false);
  }, []);

  const pageView = (p: PageName): ReactNode => {
    switch (p) {
      case "history":
        return <HistoryPage onOpenSettings={openSettings} />;
      case "usage":
        return <UsagePage />;
      case "profiles":
        return <ProfilesPage />;
      case "vocabulary":
        return <VocabularyPage />;
      case "account":
        return <AccountPage />;
      case "settings":
        return <SettingsPage spotlight={spotlight} shortcutReport={shortcutReport} onShortcutReportShown={shortcutReportShown} />;
    }
  };

  return (
    <div style={{ display: "flex", height: "100%", background: PAGE_BACKGROUND }}>
      {/* A narrow window keeps the icon rail, so every page stays within reach. */}
      <Sidebar page={page} expanded={expanded && !narrow} onNavigate={setPage} />
      <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column" }}>
        <div style={{ display: "flex", alignItems: "center", padding: "8px 12px", minHeight: 44 }}>
          {!narrow && (
            <ActionIcon
              variant="subtle"
              color="gray"
              onClick={() => setExpanded((e) => !e)}
              aria-label={expanded ? "Collapse sidebar" : "Expand sidebar"}
              title={expanded ? "Collapse sidebar" : "Expand sidebar"}
            >
              {expanded ? <IconLayoutSidebarLeftCollapse size={20} /> : <IconLayoutSidebarLeftExpand size={20} />}
            </ActionIcon>
          )}
        </div>
        <main style={{ flex: 1, overflow: "auto", padding: "0 28px 40px" }}>
          <div style={{ maxWidth: 900, margin: "0 auto" }} data-page={page} ref={pagesRef}>
            {PAGE_ORDER.filter((p) => made.has(p)).map((p) => (
              <div key={p} className="vo-page-view" data-page-view={p} hidden={p !== page} inert={p !== page}>
                <PageShownContext.Provider value={p === page}>{pageView(p)}</PageShownContext.Provider>
              </div>
            ))}
          </div>
        </main>
      </div>
      <ToastView toast={toast} onDismiss={() => setToast(null)} />
      {coachShown && (
        <Coach
          apiKeyPresent={apiKeyPresent}
          pttLabel={pttLabel}
          handsFreeShortcut={practiceKeys.handsFree}
          cancelShortcut={practiceKeys.cancel}
          apiKeySaves={apiKeySaves}
          onOpenSettingsSpotlight={openSettingsWithSpotlight}
          onOpenHistory={openHistory}
          onClose={closeCoach}
        />
      )}
    </div>
  );
}
