// A fake core for the browser tests, injected before the page's own scripts run. It installs the
// same host global the desktop shell installs, keeps its state in memory, logs every command and
// lets the test emit events, make commands fail and hold their answers.
// Options come from window.__fakeCoreOptions (set by the harness just before this script).
(() => {
  const PREFIX = "velmora-ondrel://";
  const opts = window.__fakeCoreOptions || {};
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  const defaultConfig = {
    apiKey: "sk-test-key",
    model: "gpt-4o-mini-transcribe",
    language: "en",
    vocabPrompt: "",
    vocab: [],
    hotkeys: { pushToTalk: "Ctrl+Win", handsFree: "Ctrl+Win+Space", pasteLast: "Shift+Alt+Z", cancel: "Escape" },
    launchAtLogin: true,
    soundEffects: true,
    autoPaste: true,
    restoreClipboard: true,
    minRecordingMs: 400,
    maxRecordingMs: 600000,
    keepAudio: true,
    audioRetentionDays: 2,
    fillerCleanup: true,
    muteMediaWhileRecording: false,
    usageProfile: "balanced",
    vocabInPrompt: false,
    migratedSttVocabPromptOff: true,
    migratedToxicVocabPurgeV1: true,
    aiPolish: false,
    autoLearnVocab: false,
    devVocabSeedImported: false,
    generalVocabSeedImported: false,
    writerVocabSeedImported: false,
    chatVocabSeedImported: false,
    spokenSymbols: false,
    inputDevice: "",
    bridge: { enabled: false, port: 47831, token: "" },
    cursorIntegration: { preferExtensionInsert: true, chatPolishInProgrammer: false, terminalTrailingNewline: false },
    onboardingCompletedAt: "2025-01-01T00:00:00.000Z",
  };

  const state = {
    config: Object.assign(clone(defaultConfig), clone(opts.config) || {}),
    history: clone(opts.history) || [],
    overlay: clone(opts.overlay) || { phase: "idle", message: "Idle", recordSource: null },
    session: clone(opts.session) || { signedIn: false, email: null },
    devices: clone(opts.devices) || [{ id: "", name: "Auto-detect", isDefault: false }],
    level: 0,
    previewDevice: null,
    metrics: clone(opts.metrics) || [],
    usage: clone(opts.usage) || null,
    suggestions: clone(opts.suggestions) || {},
    bridge: Object.assign(
      { serverRunning: false, extensionConnected: false, lastSeenMsAgo: null, focus: null },
      clone(opts.bridgeStatus) || {},
    ),
    retryText: opts.retryText || "Retried text",
    testTranscript: opts.testTranscript || "Testing one two three",
    tokenCounter: 0,
    // What the look at the shortcuts in force finds another program holding, as the core's texts.
    heldElsewhere: clone(opts.heldElsewhere) || [],
  };
  if (opts.rawConfig) state.config = clone(opts.rawConfig);

  const handlers = [];
  const failures = {};
  for (const [cmd, text] of Object.entries(opts.fail || {})) failures[cmd] = { text, once: false };
  const holds = {};
  const calls = [];
  const launchCalls = [];
  const drawnAreas = [];

  function emit(name, payload) {
    const full = name.startsWith(PREFIX) ? name : PREFIX + name;
    const json = JSON.stringify(payload === undefined ? null : payload);
    for (const h of handlers) h(full, json);
  }

  function newToken() {
    state.tokenCounter += 1;
    const hex = (state.tokenCounter.toString(16) + "0123456789abcdef0123456789abcdef").slice(0, 32);
    return "vo_" + hex;
  }

  function historyMatches(row, query) {
    if (query === null || query === undefined || String(query).trim() === "") return true;
    const q = String(query).trim().toLowerCase();
    return row.text.toLowerCase().includes(q) || (row.error || "").toLowerCase().includes(q);
  }

  function findRow(id) {
    const row = state.history.find((r) => r.id === id);
    if (!row) throw "Not found";
    return row;
  }

  // Like the core, a record whose shortcuts repeat one another is refused and the stored one kept.
  const SHORTCUT_LABELS = { pushToTalk: "Push-to-talk", handsFree: "Hands-free", pasteLast: "Paste last", cancel: "Cancel" };
  const LOGO_NAMES = ["win", "windows", "super", "meta"];
  const canonicalShortcut = (text) =>
    String(text || "")
      .split("+")
      .map((p) => p.trim().toLowerCase())
      .filter((p) => p !== "")
      .map((p) => (LOGO_NAMES.includes(p) ? "win" : p === "control" ? "ctrl" : p === "esc" ? "escape" : p))
      .join("+");
  const shownShortcut = (text) =>
    String(text)
      .split("+")
      .map((p) => (LOGO_NAMES.includes(p.trim().toLowerCase()) ? "Super" : p.trim()))
      .join("+");
  function refuseSameShortcuts(hotkeys) {
    const names = Object.keys(SHORTCUT_LABELS);
    for (let i = 0; i < names.length; i++) {
      for (let j = i + 1; j < names.length; j++) {
        const a = hotkeys[names[i]];
        if (canonicalShortcut(a) === "" || canonicalShortcut(a) !== canonicalShortcut(hotkeys[names[j]])) continue;
        throw `Two shortcuts can't be the same: ${SHORTCUT_LABELS[names[i]]} and ${SHORTCUT_LABELS[names[j]]} are both ${shownShortcut(a)}. Change one of them.`;
      }
    }
  }

  const commands = {
    get_config: () => clone(state.config),
    save_config: ({ cfg }) => {
      const next = clone(cfg);
      refuseSameShortcuts(next.hotkeys || {});
      if (next.bridge && next.bridge.enabled && !next.bridge.token) next.bridge.token = newToken();
      state.config = next;
      emit("config-changed", clone(next.hotkeys));
      return null;
    },
    list_history: ({ query, limit, offset }) => {
      const matching = state.history.filter((r) => historyMatches(r, query));
      const lim = limit === undefined || limit === null ? 20 : limit;
      const off = offset === undefined || offset === null ? 0 : offset;
      return { rows: clone(matching.slice(off, off + lim)), total: matching.length };
    },
    delete_transcript: ({ id }) => {
      state.history = state.history.filter((r) => r.id !== id);
      emit("toast", "Deleted");
      emit("history-updated", null);
      return null;
    },
    update_transcript: ({ id, text }) => {
      const row = findRow(id);
      const before = row.text;
      row.text = text;
      if (before.trim() !== text.trim()) emit("toast", "Saved. No new vocabulary from this edit.");
      emit("history-updated", null);
      return [];
    },
    copy_transcript: ({ id }) => {
      findRow(id);
      emit("toast", "Copied");
      return null;
    },
    paste_transcript: ({ id }) => {
      findRow(id);
      emit("toast", "Pasted");
      return null;
    },
    retry_transcript_cmd: ({ id }) => {
      const row = findRow(id);
      row.text = state.retryText;
      row.status = "ok";
      row.error = null;
      emit("history-updated", null);
      return state.retryText;
    },
    get_overlay: () => clone(state.overlay),
    get_status: () => "idle",
    usage_stats: () => {
      if (!state.usage) throw "No usage";
      return clone(state.usage);
    },
    recent_metrics: ({ limit }) => clone(state.metrics.slice(0, Math.min(limit == null ? 10 : limit, 50))),
    list_input_devices: () => clone(state.devices),
    start_mic_preview: ({ deviceId }) => {
      state.previewDevice = deviceId;
      return null;
    },
    stop_mic_preview: () => {
      state.previewDevice = null;
      state.level = 0;
      return null;
    },
    mic_preview_level: () => state.level,
    test_transcription: () => state.testTranscript,
    suggest_vocab_misspellings: ({ term }) => clone(state.suggestions[term] || []),
    get_bridge_status: () =>
      Object.assign({ enabled: state.config.bridge.enabled, port: state.config.bridge.port }, clone(state.bridge)),
    rotate_bridge_token: () => {
      const token = newToken();
      state.config.bridge.token = token;
      return token;
    },
    shortcuts_held_elsewhere: () => clone(state.heldElsewhere),
    begin_hotkey_capture: () => null,
    end_hotkey_capture: () => null,
    start_desktop_sign_in: () => null,
    sign_out: () => {
      state.session = { signedIn: false, email: null };
      emit("session", clone(state.session));
      return clone(state.session);
    },
    get_session: () => clone(state.session),
  };

  function run(cmd, args) {
    if (Object.prototype.hasOwnProperty.call(failures, cmd)) {
      const f = failures[cmd];
      if (f.once) delete failures[cmd];
      return Promise.reject(f.text);
    }
    const body = commands[cmd];
    if (!body) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(JSON.stringify(body(args) ?? null));
    } catch (e) {
      return Promise.reject(typeof e === "string" ? e : String(e));
    }
  }

  const core = {
    state,
    calls,
    launchCalls,
    drawnAreas,
    emit,
    clone,
    /** Every later call of cmd fails with text (once: only the next one). */
    fail(cmd, text, once) {
      failures[cmd] = { text, once: !!once };
    },
    unfail(cmd) {
      delete failures[cmd];
    },
    /** Calls of cmd wait until release(cmd). */
    hold(cmd) {
      holds[cmd] = holds[cmd] || [];
    },
    release(cmd) {
      const pending = holds[cmd] || [];
      delete holds[cmd];
      for (const p of pending) p();
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
  window.__fakeCore = core;

  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });

  window.__velmoraHost = {
    label: opts.label || "main",
    invoke(cmd, argsJson) {
      const args = JSON.parse(argsJson);
      calls.push({ cmd, args });
      const answer = () => run(cmd, args);
      if (holds[cmd]) {
        return new Promise((resolve) => holds[cmd].push(resolve)).then(answer);
      }
      return answer();
    },
    onEvent(handler) {
      handlers.push(handler);
    },
    setLaunchAtLogin(enabled) {
      launchCalls.push(enabled);
      return Promise.resolve();
    },
    setDrawnArea(shapes) {
      drawnAreas.push(clone(shapes));
    },
  };
})();
