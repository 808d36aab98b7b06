import { describe, expect, test } from "vitest";
import { eventually, openPage, pauseClock, settle, useBrowser, type Session } from "./harness";

useBrowser();

async function openSettings(fake: Parameters<typeof openPage>[0] = {}, options: Parameters<typeof openPage>[1] = {}) {
  const s = await openPage(fake, options);
  await s.page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
  await s.page.getByTestId("settings-page").waitFor();
  return s;
}

const saves = async (s: Session) => (await s.calls("save_config")).map((a) => a.cfg);
const lastSave = async (s: Session) => (await saves(s)).at(-1);
const field = (s: Session, id: string) => s.page.getByTestId(`shortcut-${id}`);
const sw = (s: Session, label: string) => s.page.getByRole("switch", { name: label });

describe("shortcut capture", () => {
  test("keys with a main key: Ctrl+Shift+P in the hands-free field", async () => {
    const s = await openSettings();
    await eventually(async () => expect(await field(s, "hands-free").textContent()).toBe("Ctrl + Super + Space"));
    await field(s, "hands-free").click();
    expect(await field(s, "hands-free").textContent()).toBe("Press keys…");
    await eventually(async () => expect(await s.calls("begin_hotkey_capture")).toHaveLength(1));
    await s.page.keyboard.down("Control");
    await s.page.keyboard.down("Shift");
    await eventually(async () => expect(await field(s, "hands-free").textContent()).toBe("Ctrl + Shift + …"));
    await s.page.keyboard.press("KeyP");
    await s.page.keyboard.up("Shift");
    await s.page.keyboard.up("Control");
    await eventually(async () => expect((await lastSave(s))?.hotkeys.handsFree).toBe("Ctrl+Shift+P"));
    expect((await lastSave(s)).hotkeys.pushToTalk).toBe("Ctrl+Win");
    await eventually(async () => expect(await s.calls("end_hotkey_capture")).toHaveLength(1));
    await eventually(async () => expect(await field(s, "hands-free").textContent()).toBe("Ctrl + Shift + P"));
    // Every save is followed by the launch-at-login call.
    await eventually(async () => expect(await s.core("core.launchCalls")).toEqual([true]));
  });

  test("modifier-only push-to-talk: hold Ctrl and Win, release them", async () => {
    const s = await openSettings();
    await field(s, "push-to-talk").click();
    expect(await field(s, "push-to-talk").textContent()).toBe("Press keys, then release…");
    await s.page.keyboard.down("Control");
    await s.page.keyboard.down("Meta");
    await eventually(async () => expect(await field(s, "push-to-talk").textContent()).toBe("Ctrl + Super — release to set"));
    await s.page.keyboard.up("Meta");
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
    await s.page.keyboard.up("Control");
    await eventually(async () => expect((await lastSave(s))?.hotkeys.pushToTalk).toBe("Ctrl+Win"));
  });

  test("capture-modifiers reports: two empty lists in a row set the held modifiers", async () => {
    const s = await openSettings({ config: { hotkeys: { pushToTalk: "Alt+Z", handsFree: "Ctrl+Win+Space", pasteLast: "Shift+Alt+Z", cancel: "Escape" } } });
    // Reports sent before the field listens are not taken.
    await s.emit("capture-modifiers", ["Shift"]);
    await s.emit("capture-modifiers", []);
    await s.emit("capture-modifiers", []);
    await field(s, "push-to-talk").click();
    await s.emit("capture-modifiers", ["Ctrl", "Win"]);
    await eventually(async () => expect(await field(s, "push-to-talk").textContent()).toBe("Ctrl + Super — release to set"));
    await s.emit("capture-modifiers", []);
    await s.emit("capture-modifiers", ["Ctrl", "Win"]);
    await s.emit("capture-modifiers", []);
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
    await s.emit("capture-modifiers", []);
    await eventually(async () => expect((await lastSave(s))?.hotkeys.pushToTalk).toBe("Ctrl+Win"));
    await eventually(async () => expect(await s.calls("end_hotkey_capture")).toHaveLength(1));
  });

  test("Escape alone and losing the focus cancel without a change", async () => {
    const s = await openSettings();
    await field(s, "paste-last").click();
    expect(await field(s, "paste-last").textContent()).toBe("Press keys… (Esc to cancel)");
    await s.page.keyboard.press("Escape");
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + Z"));
    await field(s, "cancel").click();
    await s.page.getByRole("heading", { name: "Settings", exact: true }).click();
    await eventually(async () => expect(await field(s, "cancel").textContent()).toBe("Escape"));
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
    await eventually(async () => expect(await s.calls("end_hotkey_capture")).toHaveLength(2));
  });

  test("a refused shortcut shows the problem banner and the message line", async () => {
    const s = await openSettings();
    await s.core(`core.fail("save_config", "Hotkey conflict (ctrl+alt+space)")`);
    await field(s, "hands-free").click();
    await s.page.keyboard.press("Control+Alt+Space");
    const banner = s.page.getByTestId("shortcut-problem");
    await banner.waitFor();
    expect(await banner.innerText()).toContain(
      "ctrl + alt + space is already in use — close other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).",
    );
    expect(await banner.innerText()).toContain("Shortcut problem");
    expect(await s.page.getByTestId("settings-message").textContent()).toBe("Couldn't save shortcuts");
    // The field shows the shortcut still in force again.
    await eventually(async () => expect(await field(s, "hands-free").textContent()).toBe("Ctrl + Super + Space"));
    await eventually(async () => expect(await s.core("core.launchCalls")).toEqual([true]));

    await s.emit("hotkey-error", "Invalid hotkey: Ctrl+Foo");
    await eventually(async () =>
      expect(await banner.innerText()).toContain("That shortcut isn't supported on this desktop."),
    );
  });
});

describe("shortcuts another program holds", () => {
  const PASTE_HELD = "Paste last (Ctrl+Alt+K) is already in use by another program";
  const inUse = (keys: string) =>
    `${keys} is already in use — close other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).`;

  test("the core is asked at once and every 2 s while Settings is shown, one question at a time", async () => {
    const s = await openPage({ heldElsewhere: [PASTE_HELD] }, { fakeClock: true });
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    await pauseClock(s.page);
    const asked = async () => (await s.calls("shortcuts_held_elsewhere")).length;
    expect(await asked()).toBe(0);
    await s.page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    await eventually(async () => expect(await asked()).toBe(1));
    await s.page.getByTestId("shortcut-problem").waitFor();

    await s.page.clock.runFor(1990);
    await settle(s.page);
    expect(await asked()).toBe(1);
    await s.page.clock.runFor(20);
    await eventually(async () => expect(await asked()).toBe(2));
    // A question the core has not answered yet is not asked again beside it.
    await s.core(`core.hold("shortcuts_held_elsewhere")`);
    await s.page.clock.runFor(2010);
    await eventually(async () => expect(await asked()).toBe(3));
    await s.page.clock.runFor(10000);
    await settle(s.page);
    expect(await asked()).toBe(3);
    await s.core(`core.release("shortcuts_held_elsewhere")`);
    await settle(s.page);
    await s.page.clock.runFor(2010);
    await eventually(async () => expect(await asked()).toBe(4));

    // Nothing is asked while the window is hidden, and at once when it is shown again.
    const visibility = (state: string) =>
      s.page.evaluate((v) => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => v });
        document.dispatchEvent(new Event("visibilitychange"));
      }, state);
    await visibility("hidden");
    await s.page.clock.runFor(10000);
    await settle(s.page);
    expect(await asked()).toBe(4);
    await visibility("visible");
    await eventually(async () => expect(await asked()).toBe(5));

    // Nor while another page is shown.
    await s.page.getByRole("navigation").getByRole("button", { name: "History" }).click();
    await s.page.clock.runFor(10000);
    await settle(s.page);
    expect(await asked()).toBe(5);
  });

  test("a capture's keys another program took stay shown beside what it holds", async () => {
    const s = await openSettings({ heldElsewhere: [PASTE_HELD] });
    const banner = s.page.getByTestId("shortcut-problem");
    await eventually(async () => expect(await banner.innerText()).toContain(inUse("Ctrl + Alt + K")));
    await s.emit("hotkey-error", "The keys pressed (Ctrl+Shift+J) are already in use by another program");
    await eventually(async () => expect(await banner.innerText()).toContain(inUse("Ctrl + Shift + J")));
    await s.core(`core.state.heldElsewhere = []`);
    await eventually(async () => expect(await banner.innerText()).not.toContain("Ctrl + Alt + K"));
    expect(await banner.innerText()).toContain(inUse("Ctrl + Shift + J"));
  });
});

/** Sends one key event as the desktop's browser engine reports it (key and physical key apart). */
async function rawKey(s: Session, type: "rawKeyDown" | "keyUp", key: string, code: string, keyCode: number, modifiers: number) {
  const cdp = await s.context.newCDPSession(s.page);
  await cdp.send("Input.dispatchKeyEvent", { type, key, code, windowsVirtualKeyCode: keyCode, modifiers });
  await cdp.detach();
}
const ALT = 1;
const CTRL = 2;
const SHIFT = 8;

describe("a capture whose keys never arrive", () => {
  // Another program that holds Ctrl+Alt+K takes the keyboard as K goes down: the page never sees
  // K, and the window loses the focus, which WebKitGTK tells the field with a blur and no focusout.
  test("ends when the field loses the focus to the other program, and shows the keys it took as in use", async () => {
    const s = await openSettings();
    await field(s, "paste-last").click();
    await eventually(async () => expect(await s.calls("begin_hotkey_capture")).toHaveLength(1));
    await s.page.keyboard.down("Control");
    await s.page.keyboard.down("Alt");
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Ctrl + Alt + …"));
    await field(s, "paste-last").evaluate((e) => e.dispatchEvent(new FocusEvent("blur")));
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + Z"));
    await eventually(async () => expect(await s.calls("end_hotkey_capture")).toHaveLength(1));
    await s.emit("hotkey-error", "The keys pressed (Ctrl+Alt+K) are already in use by another program");
    const banner = s.page.getByTestId("shortcut-problem");
    await eventually(async () =>
      expect(await banner.innerText()).toContain(
        "Ctrl + Alt + K is already in use — close other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).",
      ),
    );
    await s.page.keyboard.up("Alt");
    await s.page.keyboard.up("Control");
    expect(await s.calls("save_config")).toEqual([]);
  });

  test("Escape ends it although the page missed the modifiers' releases", async () => {
    const s = await openSettings();
    await field(s, "paste-last").click();
    await eventually(async () => expect(await field(s, "paste-last").getAttribute("data-listening")).toBe("true"));
    await rawKey(s, "rawKeyDown", "Control", "ControlLeft", 17, CTRL);
    await rawKey(s, "rawKeyDown", "Alt", "AltLeft", 18, CTRL | ALT);
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Ctrl + Alt + …"));
    // Both were let go while another program held the keyboard; Escape comes with no modifier.
    await rawKey(s, "rawKeyDown", "Escape", "Escape", 27, 0);
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + Z"));
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
  });
});

describe("modifiers by their physical key", () => {
  test("Shift+Alt+Z, whose Alt X11 reports as the key Meta, is captured as itself", async () => {
    const s = await openSettings({ config: { hotkeys: { pushToTalk: "Ctrl+Win", handsFree: "Ctrl+Win+Space", pasteLast: "Ctrl+F9", cancel: "Escape" } } });
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Ctrl + F9"));
    await field(s, "paste-last").click();
    await eventually(async () => expect(await field(s, "paste-last").getAttribute("data-listening")).toBe("true"));
    // The events a user's Shift, then Alt, then Z give on X11.
    await rawKey(s, "rawKeyDown", "Shift", "ShiftLeft", 16, SHIFT);
    await rawKey(s, "rawKeyDown", "Meta", "AltLeft", 18, SHIFT | ALT);
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + …"));
    await rawKey(s, "rawKeyDown", "Z", "KeyZ", 90, SHIFT | ALT);
    await rawKey(s, "keyUp", "Z", "KeyZ", 90, SHIFT | ALT);
    await rawKey(s, "keyUp", "Meta", "AltLeft", 18, SHIFT);
    await rawKey(s, "keyUp", "Shift", "ShiftLeft", 16, 0);
    await eventually(async () => expect((await lastSave(s))?.hotkeys.pasteLast).toBe("Shift+Alt+Z"));
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + Z"));
  });

  test("the logo key is still taken by its physical key, held alone or with Ctrl", async () => {
    const s = await openSettings();
    await field(s, "push-to-talk").click();
    await eventually(async () => expect(await field(s, "push-to-talk").getAttribute("data-listening")).toBe("true"));
    await rawKey(s, "rawKeyDown", "Control", "ControlRight", 17, 2);
    await rawKey(s, "rawKeyDown", "Meta", "MetaRight", 91, 2 | 4);
    await eventually(async () => expect(await field(s, "push-to-talk").textContent()).toBe("Ctrl + Super — release to set"));
    await rawKey(s, "keyUp", "Meta", "MetaRight", 91, 2);
    await rawKey(s, "keyUp", "Control", "ControlRight", 17, 0);
    await eventually(async () => expect((await lastSave(s))?.hotkeys.pushToTalk).toBe("Ctrl+Win"));
  });
});

describe("a refused shortcut and the settings saved after it", () => {
  test("the field returns to the shortcut in force, and a later switch is saved", async () => {
    const s = await openSettings({}, { viewport: WINDOW });
    await field(s, "paste-last").click();
    // Paste last set to the hands-free keys: the core refuses the record and keeps its own.
    await s.page.keyboard.press("Control+Meta+Space");
    const banner = s.page.getByRole("region", { name: "Shortcuts" }).getByTestId("shortcut-problem");
    await banner.waitFor();
    expect(await banner.innerText()).toContain(
      "Two shortcuts can't be the same: Hands-free and Paste last are both Ctrl+Super+Space. Change one of them.",
    );
    await eventually(async () => expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + Z"));
    expect(await s.core("core.state.config.hotkeys.pasteLast")).toBe("Shift+Alt+Z");

    await s.page.getByRole("region", { name: "Behavior" }).scrollIntoViewIfNeeded();
    await sw(s, "Sound cues").click({ force: true });
    await eventually(async () => expect(await s.core("core.state.config.soundEffects")).toBe(false));
    const sent = await saves(s);
    expect(sent).toHaveLength(2);
    expect(sent[1].hotkeys).toEqual({ pushToTalk: "Ctrl+Win", handsFree: "Ctrl+Win+Space", pasteLast: "Shift+Alt+Z", cancel: "Escape" });
    expect(await sw(s, "Sound cues").isChecked()).toBe(false);
    // The refusal stays told by the Shortcuts section, and the page stays where the user is.
    expect(await banner.count()).toBe(1);
    expect(await s.page.getByText("Couldn't save shortcuts").count()).toBe(0);
    expect(await inView(sw(s, "Sound cues"))).toBe(true);
    // A new shortcut that the core takes clears the problem.
    await field(s, "paste-last").click();
    await s.page.keyboard.press("Control+Shift+V");
    await eventually(async () => expect(await s.core("core.state.config.hotkeys.pasteLast")).toBe("Ctrl+Shift+V"));
    await eventually(async () => expect(await banner.count()).toBe(0));
    expect(await s.core("core.state.config.soundEffects")).toBe(false);
  });
});

const focusedField = (s: Session) => s.page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? null);

describe("shortcut fields and the keyboard", () => {
  test("a bare Tab or Shift+Tab leaves a capture without saving and moves on; Tab with Ctrl is a shortcut", async () => {
    const s = await openSettings();
    const handsFree = field(s, "hands-free");
    await eventually(async () => expect(await handsFree.textContent()).toBe("Ctrl + Super + Space"));

    await handsFree.focus();
    await s.page.keyboard.press("Enter");
    await eventually(async () => expect(await handsFree.getAttribute("data-listening")).toBe("true"));
    await eventually(async () => expect(await s.calls("begin_hotkey_capture")).toHaveLength(1));
    await s.page.keyboard.press("Tab");
    await eventually(async () => expect(await focusedField(s)).toBe("shortcut-paste-last"));
    expect(await handsFree.textContent()).toBe("Ctrl + Super + Space");
    await eventually(async () => expect(await s.calls("end_hotkey_capture")).toHaveLength(1));

    await s.page.keyboard.press("Enter");
    await eventually(async () => expect(await field(s, "paste-last").getAttribute("data-listening")).toBe("true"));
    await s.page.keyboard.press("Shift+Tab");
    await eventually(async () => expect(await focusedField(s)).toBe("shortcut-hands-free"));
    expect(await field(s, "paste-last").textContent()).toBe("Shift + Alt + Z");

    // Push-to-talk takes modifiers alone: the Shift of Shift+Tab must not become the shortcut.
    await field(s, "push-to-talk").focus();
    await s.page.keyboard.press("Enter");
    await eventually(async () => expect(await field(s, "push-to-talk").getAttribute("data-listening")).toBe("true"));
    await s.page.keyboard.press("Shift+Tab");
    await eventually(async () => expect(await focusedField(s)).not.toBe("shortcut-push-to-talk"));
    await eventually(async () => expect(await s.calls("end_hotkey_capture")).toHaveLength(3));
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
    expect(await field(s, "push-to-talk").textContent()).toBe("Ctrl + Super");

    await handsFree.focus();
    await s.page.keyboard.press("Enter");
    await eventually(async () => expect(await handsFree.getAttribute("data-listening")).toBe("true"));
    await s.page.keyboard.press("Control+Tab");
    await eventually(async () => expect((await lastSave(s))?.hotkeys.handsFree).toBe("Ctrl+Tab"));
    expect(await focusedField(s)).toBe("shortcut-hands-free");
  });

  test("each field shows a focus ring and is named with its label and its current shortcut", async () => {
    const s = await openSettings();
    for (const name of ["Push-to-talk Ctrl + Super", "Hands-free lock / stop Ctrl + Super + Space", "Paste last Shift + Alt + Z", "Cancel Escape"]) {
      await eventually(async () => expect(await s.page.getByRole("button", { name, exact: true }).count()).toBe(1));
    }
    await s.page.getByRole("button", { name: "Change" }).focus();
    await s.page.keyboard.press("Tab");
    await eventually(async () => expect(await focusedField(s)).toBe("shortcut-push-to-talk"));
    const ring = await field(s, "push-to-talk").evaluate((e) => {
      const style = getComputedStyle(e);
      return { style: style.outlineStyle, width: style.outlineWidth };
    });
    expect(ring).toEqual({ style: "solid", width: "2px" });
    // While it listens, the name says what the field is waiting for.
    await s.page.keyboard.press("Enter");
    await eventually(async () =>
      expect(await s.page.getByRole("button", { name: "Push-to-talk Press keys, then release…", exact: true }).count()).toBe(1),
    );
  });
});

const WINDOW = { width: 960, height: 680 };

/** Whether the element lies wholly inside the window as it is scrolled now. */
async function inView(locator: import("playwright-core").Locator): Promise<boolean> {
  const box = await locator.boundingBox();
  return box !== null && box.y >= 0 && box.y + box.height <= WINDOW.height;
}

describe("feedback beside its cause", () => {
  test("the key's save and the test transcription answer under their controls, in view", async () => {
    const s = await openSettings({}, { viewport: WINDOW });
    const key = s.page.getByRole("region", { name: "Key" });
    const message = s.page.getByTestId("settings-message");
    await key.getByLabel("OpenAI API key").fill("sk-other-key");
    await key.getByRole("button", { name: "Save API key" }).click();
    await eventually(async () => expect(await message.textContent()).toBe("API key saved"));
    expect(await key.getByTestId("settings-message").count()).toBe(1);
    expect(await inView(message)).toBe(true);

    const test = key.getByRole("button", { name: "Test transcription" });
    await test.click();
    await eventually(async () => expect(await message.textContent()).toBe("Testing one two three"));
    const button = (await test.boundingBox())!;
    const line = (await message.boundingBox())!;
    expect(line.y).toBeGreaterThanOrEqual(button.y + button.height);
    expect(line.y - (button.y + button.height)).toBeLessThan(40);
    expect(await inView(message)).toBe(true);

    await s.core(`core.fail("test_transcription", "Microphone is busy", true)`);
    await test.click();
    await eventually(async () => expect(await key.getByTestId("settings-message").textContent()).toBe("Microphone is busy"));
  });

  test("a key saved from the first-use panel is confirmed where the key field stays", async () => {
    const s = await openSettings({ config: { apiKey: "" } }, { viewport: WINDOW });
    const panel = s.page.getByTestId("api-key-panel");
    await panel.getByLabel("OpenAI API key").fill("sk-new-key");
    await panel.getByRole("button", { name: "Save API key" }).click();
    const message = s.page.getByRole("region", { name: "Key" }).getByTestId("settings-message");
    await eventually(async () => expect(await message.textContent()).toBe("API key saved"));
    expect(await inView(message)).toBe(true);
  });

  test("a shortcut problem is shown with the shortcut fields, where the page scrolls to", async () => {
    const s = await openSettings({}, { viewport: WINDOW });
    const shortcuts = s.page.getByRole("region", { name: "Shortcuts" });
    await s.core(`core.fail("save_config", "Hotkey conflict (ctrl+alt+space)")`);
    await field(s, "hands-free").click();
    await s.page.keyboard.press("Control+Alt+Space");
    const banner = shortcuts.getByTestId("shortcut-problem");
    await banner.waitFor();
    await eventually(async () => expect(await inView(banner)).toBe(true));
    expect(await shortcuts.getByTestId("settings-message").textContent()).toBe("Couldn't save shortcuts");
    expect(await inView(shortcuts.getByTestId("settings-message"))).toBe(true);

    // A problem reported by the core while the page shows its top brings the fields and the banner into view.
    await s.core(`core.unfail("save_config")`);
    await s.page.locator("main").evaluate((m) => m.scrollTo(0, 0));
    await eventually(async () => expect(await inView(banner)).toBe(false));
    await s.emit("hotkey-error", "Paste last (Ctrl+F9) isn't supported. Pick a different shortcut.");
    await eventually(async () => expect(await banner.innerText()).toContain("Couldn't save your shortcuts. Try a different combination."));
    await eventually(async () => expect(await inView(banner)).toBe(true));
    expect(await inView(field(s, "push-to-talk"))).toBe(true);
  });

  test("the token's copy and rotation answer under their buttons", async () => {
    const s = await openSettings({ config: { bridge: { enabled: true, port: 47831, token: "vo_0123456789abcdef0123456789abcdef" } } }, { viewport: WINDOW });
    const integrations = s.page.getByRole("region", { name: "Integrations" });
    await integrations.getByRole("button", { name: "Copy token" }).click();
    await eventually(async () => expect(await integrations.getByTestId("settings-message").textContent()).toBe("Bridge token copied"));
    expect(await inView(integrations.getByTestId("settings-message"))).toBe(true);
  });
});

describe("microphone dialog", () => {
  test("polls the level every 50 ms while open, restarts for another device and stops on close", async () => {
    const s = await openSettings(
      {
        config: { inputDevice: "usb" },
        devices: [
          { id: "", name: "Auto-detect", isDefault: false },
          { id: "usb", name: "USB Mic", isDefault: false },
          { id: "builtin", name: "Built-in Audio", isDefault: true },
        ],
      },
      { fakeClock: true },
    );
    await eventually(async () => expect(await s.page.getByTestId("mic-current").textContent()).toBe("USB Mic"));
    await pauseClock(s.page);
    await s.page.getByRole("button", { name: "Change" }).click();
    const dialog = s.page.getByRole("dialog", { name: "Microphone" });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain("Used for dictation. Speak to see the meter.");
    expect(await dialog.locator('[data-device-id="builtin"]').innerText()).toContain("From computer settings");
    await eventually(async () => expect(await s.calls("start_mic_preview")).toEqual([{ deviceId: "usb" }]));

    await s.core(`core.state.level = 0.45`);
    const polls = async () => (await s.calls("mic_preview_level")).length;
    await s.page.clock.runFor(200);
    await eventually(async () => expect(await polls()).toBe(4));
    await eventually(async () => expect(await dialog.locator("[data-lit]").count()).toBe(3));

    await dialog.locator('[data-device-id="builtin"]').click();
    await eventually(async () => expect((await lastSave(s))?.inputDevice).toBe("builtin"));
    await eventually(async () => expect(await s.calls("start_mic_preview")).toEqual([{ deviceId: "usb" }, { deviceId: "builtin" }]));
    expect((await s.calls("stop_mic_preview")).length).toBe(1);
    await s.page.clock.runFor(100);
    await eventually(async () => expect(await polls()).toBe(6));

    await dialog.getByRole("button", { name: "Done" }).click();
    await eventually(async () => expect((await s.calls("stop_mic_preview")).length).toBe(2));
    await s.page.clock.runFor(1000);
    await settle(s.page);
    expect(await polls()).toBe(6);
    expect(await s.page.getByTestId("mic-current").textContent()).toBe("Built-in Audio");
  });

  test("a preview that cannot start shows its error in the dialog", async () => {
    const s = await openSettings();
    await s.core(`core.fail("start_mic_preview", "Microphone is busy")`);
    await s.page.getByRole("button", { name: "Change" }).click();
    await eventually(async () => expect(await s.page.getByTestId("mic-error").textContent()).toBe("Microphone is busy"));
    expect(await s.page.locator("[data-lit]").count()).toBe(0);
    await s.page.keyboard.press("Escape");
    await eventually(async () => expect(await s.page.getByRole("dialog").count()).toBe(0));
    await eventually(async () => expect((await s.calls("stop_mic_preview")).length).toBe(1));
  });
});

describe("integrations", () => {
  test("bridge status polls every 4 s while the bridge is on; off hides the token buttons and stops", async () => {
    const s = await openSettings({ bridgeStatus: { extensionConnected: true, focus: "composer", serverRunning: true } }, { fakeClock: true });
    await pauseClock(s.page);
    expect(await s.page.getByRole("button", { name: "Copy token" }).count()).toBe(0);
    await sw(s, "Enable Cursor bridge").click({ force: true });
    await eventually(async () => expect((await s.calls("get_bridge_status")).length).toBe(1));
    await eventually(async () => expect(await s.page.getByTestId("bridge-status").textContent()).toBe("Extension connected (composer)"));
    await s.page.clock.runFor(3990);
    await settle(s.page);
    expect((await s.calls("get_bridge_status")).length).toBe(1);
    await s.page.clock.runFor(20);
    await eventually(async () => expect((await s.calls("get_bridge_status")).length).toBe(2));
    await s.core(`core.state.bridge.extensionConnected = false`);
    await s.page.clock.runFor(4000);
    await eventually(async () => expect(await s.page.getByTestId("bridge-status").textContent()).toBe("Extension not connected"));

    await sw(s, "Enable Cursor bridge").click({ force: true });
    await eventually(async () => expect(await s.page.getByRole("button", { name: "Copy token" }).count()).toBe(0));
    const count = (await s.calls("get_bridge_status")).length;
    await s.page.clock.runFor(12000);
    await settle(s.page);
    expect((await s.calls("get_bridge_status")).length).toBe(count);
    expect(await sw(s, "Prefer extension insert").isChecked()).toBe(false);
    expect(await s.page.getByText("Enable the bridge first").count()).toBe(1);
  });

  test("the token made by the core is read back, copied, kept by later saves, and rotated", async () => {
    const s = await openSettings();
    await sw(s, "Enable Cursor bridge").click({ force: true });
    const copy = s.page.getByRole("button", { name: "Copy token" });
    await eventually(async () => expect(await copy.isEnabled()).toBe(true));
    const token = await s.core<string>("core.state.config.bridge.token");
    expect(token).toMatch(/^vo_[0-9a-f]{32}$/);

    // A later save must not send an empty token (which would make the core create another one).
    await sw(s, "Sound cues").click({ force: true });
    await eventually(async () => expect((await saves(s)).length).toBe(2));
    expect((await lastSave(s)).bridge.token).toBe(token);
    expect(await s.core<string>("core.state.config.bridge.token")).toBe(token);

    await copy.click();
    await eventually(async () => expect(await s.page.getByTestId("settings-message").textContent()).toBe("Bridge token copied"));
    expect(await s.page.evaluate(() => navigator.clipboard.readText())).toBe(token);

    await s.page.getByRole("button", { name: "Rotate token" }).click();
    await eventually(async () =>
      expect(await s.page.getByTestId("settings-message").textContent()).toBe("Token rotated — update the extension"),
    );
    const rotated = await s.core<string>("core.state.config.bridge.token");
    expect(rotated).not.toBe(token);
    await sw(s, "Auto-paste").click({ force: true });
    await eventually(async () => expect((await saves(s)).length).toBe(3));
    expect((await lastSave(s)).bridge.token).toBe(rotated);
  });
});

describe("saving", () => {
  test("vocabulary learned or added elsewhere is not taken back by a later save", async () => {
    const s = await openSettings({ config: { vocab: [{ term: "Cursor", misspellings: [], addedAt: 5 }] } });
    await sw(s, "Sound cues").waitFor();
    // A learned correction: stored with config-changed.
    // Another page changes a setting meanwhile: the page takes the new record.
    await s.core(`(core.state.config.vocab.push({ term: "Postgres", misspellings: ["post gress"], addedAt: 6 }), core.state.config.aiPolish = true, core.emit("config-changed", core.state.config.hotkeys))`);
    await eventually(async () => expect(await sw(s, "AI polish").isChecked()).toBe(true));
    // Added through MCP: stored without any event.
    await s.core(`core.state.config.vocab.push({ term: "Kubernetes", misspellings: [], addedAt: 7 })`);
    await sw(s, "Sound cues").click({ force: true });
    await eventually(async () => expect((await saves(s)).length).toBe(1));
    expect((await lastSave(s)).vocab.map((v: any) => v.term)).toEqual(["Cursor", "Postgres", "Kubernetes"]);
    expect((await lastSave(s)).soundEffects).toBe(false);
    expect((await lastSave(s)).aiPolish).toBe(true);
  });

  test("each save names the record its vocabulary came from, for the core to merge with what it holds by then", async () => {
    const s = await openSettings({ config: { vocab: [{ term: "Cursor", misspellings: [], addedAt: 5 }] } });
    await sw(s, "Sound cues").waitFor();
    // Added through MCP after the page read the record: the save reads it again first.
    await s.core(`core.state.config.vocab.push({ term: "Kubernetes", misspellings: [], addedAt: 7 })`);
    await sw(s, "Sound cues").click({ force: true });
    await eventually(async () => expect(await s.calls("save_config")).toHaveLength(1));
    const [first] = await s.calls("save_config");
    expect(first.base.vocab.map((v: any) => v.term)).toEqual(["Cursor", "Kubernetes"]);
    expect(first.cfg.vocab).toEqual(first.base.vocab);
    expect(first.base.soundEffects).toBe(true);
    expect(first.cfg.soundEffects).toBe(false);

    // Added through MCP again, and the stored record cannot be read before the next save: the
    // page sends its own copy on the record it last read, which the core's addition is not in.
    await settle(s.page);  // the page has read the record back after its save
    await s.core(`core.state.config.vocab.push({ term: "Helm", misspellings: [], addedAt: 8 })`);
    await s.core(`core.fail("get_config", "The core is busy", true)`);
    await sw(s, "Auto-paste").click({ force: true });
    await eventually(async () => expect(await s.calls("save_config")).toHaveLength(2));
    const second = (await s.calls("save_config"))[1];
    expect(second.base.vocab.map((v: any) => v.term)).toEqual(["Cursor", "Kubernetes"]);
    expect(second.cfg.vocab).toEqual(second.base.vocab);
    for (const flag of ["vocabPrompt", "devVocabSeedImported", "generalVocabSeedImported", "writerVocabSeedImported", "chatVocabSeedImported"]) {
      expect(second.cfg[flag]).toEqual(second.base[flag]);
    }
    expect(second.base.soundEffects).toBe(false);
    expect(second.cfg.autoPaste).toBe(false);
  });

  test("switches of the five profile values make the profile custom", async () => {
    const s = await openSettings();
    await sw(s, "AI polish").click({ force: true });
    await eventually(async () => expect((await lastSave(s))?.aiPolish).toBe(true));
    expect((await lastSave(s)).usageProfile).toBe("custom");
    await sw(s, "Launch at login").click({ force: true });
    await eventually(async () => expect((await saves(s)).length).toBe(2));
    expect((await lastSave(s)).launchAtLogin).toBe(false);
    await eventually(async () => expect(await s.core("core.launchCalls")).toEqual([true, false]));
  });

  test("number fields keep typing in the page and save on blur by their rules", async () => {
    const s = await openSettings();
    const days = s.page.getByRole("spinbutton", { name: "Keep audio for (days)" });
    await days.fill("0");
    await settle(s.page);
    expect(await s.calls("save_config")).toEqual([]);
    await days.blur();
    await eventually(async () => expect((await lastSave(s))?.audioRetentionDays).toBe(2));
    expect(await days.inputValue()).toBe("2");
    await days.fill("45");
    await days.blur();
    await eventually(async () => expect((await lastSave(s))?.audioRetentionDays).toBe(45));
    const max = s.page.getByRole("spinbutton", { name: "Max recording (minutes)" });
    expect(await max.inputValue()).toBe("10");
    await max.fill("");
    await max.blur();
    await eventually(async () => expect((await saves(s)).length).toBe(3));
    expect((await lastSave(s)).maxRecordingMs).toBe(600000);
    await sw(s, "Keep audio for retry").click({ force: true });
    await eventually(async () => expect(await days.isDisabled()).toBe(true));
  });

  test("a blank key shows the key panel; saving it says API key saved", async () => {
    const s = await openSettings({ config: { apiKey: "" } });
    const panel = s.page.getByTestId("api-key-panel");
    await panel.waitFor();
    expect(await panel.innerText()).toContain("Required once. Stored only on this device.");
    const input = panel.getByLabel("OpenAI API key");
    await eventually(async () => expect(await input.evaluate((e) => e === document.activeElement)).toBe(true));
    const save = panel.getByRole("button", { name: "Save API key" });
    expect(await save.isDisabled()).toBe(true);
    await input.fill("  sk-new-key  ");
    await save.click();
    await eventually(async () => expect(await s.page.getByTestId("settings-message").textContent()).toBe("API key saved"));
    expect((await lastSave(s)).apiKey).toBe("sk-new-key");
    await eventually(async () => expect(await panel.count()).toBe(0));
    expect(await s.page.getByText("Stored only on this device. You pay OpenAI directly for usage.").count()).toBe(1);
  });

  test("pickers, test transcription and the developer list", async () => {
    const s = await openSettings({
      config: { language: "en-GB" },
      metrics: [
        { ts: "2025-01-01T00:00:00+00:00", durationMs: 3250, encodeMs: 12, sttMs: 840, uploadBytes: 1, status: "ok", model: "m" },
        { ts: "2025-01-01T00:00:01+00:00", durationMs: 900, encodeMs: 3, sttMs: 0, uploadBytes: 1, status: "error", model: "m", error: "x" },
      ],
    });
    expect(await s.page.getByRole("button", { name: "Language: English" }).count()).toBe(1);
    await s.page.getByRole("button", { name: "Model: Mini" }).click();
    const dialog = s.page.getByRole("dialog", { name: "Transcription model" });
    await dialog.locator('[data-model="whisper-1"]').hover();
    await eventually(async () => expect(await dialog.getByTestId("model-details").innerText()).toContain("whisper-1"));
    expect(await dialog.getByTestId("model-details").innerText()).toContain("~$0.006 / min audio");
    await dialog.locator('[data-model="gpt-4o-transcribe"]').click();
    await eventually(async () => expect((await lastSave(s))?.model).toBe("gpt-4o-transcribe"));
    expect((await lastSave(s)).usageProfile).toBe("custom");

    await s.page.getByRole("button", { name: "Test transcription" }).click();
    await eventually(async () => expect(await s.page.getByTestId("settings-message").textContent()).toBe("Testing one two three"));

    await s.page.getByRole("button", { name: "Developer" }).click();
    expect((await s.page.getByTestId("metric-line").allInnerTexts()).map((t) => t.replace(/\s*\n+\s*/g, " | "))).toEqual([
      "ok | 3.3s · encode 12ms · transcribe 840ms",
      "error | 0.9s · encode 3ms · transcribe 0ms",
    ]);
    expect(await s.calls("recent_metrics")).toEqual([{ limit: 8 }]);
  });
});
