// Names of the core's events that the page listens to.
const PREFIX = "velmora-ondrel://";

export const EVENTS = {
  navigate: `${PREFIX}navigate`,
  toast: `${PREFIX}toast`,
  hotkeyError: `${PREFIX}hotkey-error`,
  configChanged: `${PREFIX}config-changed`,
  historyUpdated: `${PREFIX}history-updated`,
  status: `${PREFIX}status`,
  overlay: `${PREFIX}overlay`,
  overlayHover: `${PREFIX}overlay-hover`,
  vocabLearned: `${PREFIX}vocab-learned`,
  captureModifiers: `${PREFIX}capture-modifiers`,
  session: `${PREFIX}session`,
} as const;
