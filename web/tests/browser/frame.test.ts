import { describe, expect, test } from "vitest";
import { eventually, openPage, pauseClock, row, settle, textOf, useBrowser } from "./harness";

useBrowser();

const activePage = (s: { page: import("playwright-core").Page }) =>
  s.page.locator("main [data-page]").getAttribute("data-page");

describe("navigation", () => {
  test("navigate events open their page; any other name opens History", async () => {
    const s = await openPage({ history: [row(1)] });
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    for (const [payload, expected] of [
      ["settings", "settings"],
      ["main", "history"],
      ["vocabulary", "vocabulary"],
      ["history", "history"],
      ["account", "account"],
      ["bogus", "history"],
      ["usage", "usage"],
      ["profiles", "profiles"],
    ] as const) {
      await s.emit("navigate", payload);
      await eventually(async () => expect(await activePage(s)).toBe(expected));
    }
  });

  test("the sidebar marks the current page and collapses to icons", async () => {
    const s = await openPage();
    const nav = s.page.getByRole("navigation", { name: "Main" });
    await nav.getByRole("button", { name: "Usage" }).click();
    await eventually(async () => expect(await activePage(s)).toBe("usage"));
    expect(await nav.getByRole("button", { name: "Usage" }).getAttribute("aria-current")).toBe("page");
    expect(await nav.getByRole("button", { name: "History" }).getAttribute("aria-current")).toBeNull();
    expect(await nav.getByText("Velmora Ondrel").count()).toBe(1);
    expect((await nav.boundingBox())!.width).toBe(228);

    await s.page.getByRole("button", { name: "Collapse sidebar" }).click();
    await eventually(async () => expect((await nav.boundingBox())!.width).toBe(72));
    expect(await nav.getByText("Velmora Ondrel").count()).toBe(0);
    expect(await nav.getByText("Settings").count()).toBe(0);
    await s.page.getByRole("button", { name: "Expand sidebar" }).click();
    await eventually(async () => expect((await nav.boundingBox())!.width).toBe(228));
  });

  test.each([320, 650, 699])("a window %d px wide keeps the collapsed icon rail, and every page is reached", async (width) => {
    const s = await openPage({}, { viewport: { width, height: 680 } });
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    const nav = s.page.getByRole("navigation", { name: "Main" });
    expect((await nav.boundingBox())!.width).toBe(72);
    expect(await nav.getByText("Velmora Ondrel").count()).toBe(0);
    // The rail cannot widen here, so there is nothing to toggle.
    expect(await s.page.getByRole("button", { name: "Expand sidebar" }).count()).toBe(0);
    for (const [name, expected] of [
      ["Usage", "usage"],
      ["Profiles", "profiles"],
      ["Vocabulary", "vocabulary"],
      ["Account", "account"],
      ["Settings", "settings"],
      ["History", "history"],
    ] as const) {
      await nav.getByRole("button", { name }).click();
      await eventually(async () => expect(await activePage(s)).toBe(expected));
    }
  });

  test("widening the window again brings the sidebar back as it was", async () => {
    const s = await openPage({}, { viewport: { width: 650, height: 680 } });
    const nav = s.page.getByRole("navigation", { name: "Main" });
    await nav.waitFor();
    await s.page.setViewportSize({ width: 960, height: 680 });
    await eventually(async () => expect((await nav.boundingBox())!.width).toBe(228));
    await s.page.getByRole("button", { name: "Collapse sidebar" }).click();
    await s.page.setViewportSize({ width: 650, height: 680 });
    await s.page.setViewportSize({ width: 960, height: 680 });
    // The narrow window's rail is 72 pixels wide too: the toggle's return says the wide layout is
    // back, and only then does the width tell that the sidebar stayed collapsed.
    await eventually(async () => expect(await s.page.getByRole("button", { name: "Expand sidebar" }).count()).toBe(1));
    expect((await nav.boundingBox())!.width).toBe(72);
  });
});

describe("toasts", () => {
  test.each([
    ["Copied", "success", "rgb(27, 94, 32)"],
    ["Paste blocked by the focused app", "warn", "rgb(180, 83, 9)"],
    ["Invalid API key", "error", "rgb(139, 26, 26)"],
    ["Press Ctrl+Win to dictate", "info", "rgb(20, 33, 61)"],
    // Registration failures as the core reports them at start: none of them is a success.
    ["Could not start keyboard hook: cannot open the X display", "info", "rgb(20, 33, 61)"],
    ["Paste last (Ctrl+F9) isn't supported. Pick a different shortcut.", "info", "rgb(20, 33, 61)"],
    ["Two shortcuts can't be the same: Push-to-talk and Hands-free are both Ctrl+Win. Change one of them.", "info", "rgb(20, 33, 61)"],
    ["Ctrl + Alt + Space is already in use — pick a different combo", "info", "rgb(20, 33, 61)"],
  ])("%s is shown as %s", async (text, kind, colour) => {
    const s = await openPage();
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    await s.emit("toast", text);
    const toast = s.page.getByTestId("toast");
    await eventually(async () => expect(await toast.textContent()).toBe(text));
    expect(await toast.getAttribute("data-kind")).toBe(kind);
    expect(await toast.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(colour);
  });

  test("a toast stays 4 s, a warning 8 s, and a replacing toast gets its own full time", async () => {
    const s = await openPage({}, { fakeClock: true });
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    await pauseClock(s.page);
    const toast = s.page.getByTestId("toast");

    await s.emit("toast", "Copied");
    await toast.waitFor();
    await s.page.clock.runFor(3990);
    await settle(s.page);
    expect(await toast.count()).toBe(1);
    await s.page.clock.runFor(20);
    await eventually(async () => expect(await toast.count()).toBe(0));

    await s.emit("toast", "Hotkey blocked by another app");
    await toast.waitFor();
    await s.page.clock.runFor(7990);
    await settle(s.page);
    expect(await toast.count()).toBe(1);
    await s.page.clock.runFor(20);
    await eventually(async () => expect(await toast.count()).toBe(0));

    // The first toast's timer must not clear the one that replaced it.
    await s.emit("toast", "Deleted");
    await toast.waitFor();
    await s.page.clock.runFor(3000);
    await s.emit("toast", "Pasted");
    await eventually(async () => expect(await toast.textContent()).toBe("Pasted"));
    await s.page.clock.runFor(1500);
    await settle(s.page);
    expect(await toast.textContent()).toBe("Pasted");
    await s.page.clock.runFor(2490);
    await settle(s.page);
    expect(await toast.count()).toBe(1);
    await s.page.clock.runFor(20);
    await eventually(async () => expect(await toast.count()).toBe(0));
  });

  test("clicking a toast dismisses it", async () => {
    const s = await openPage();
    await s.emit("toast", "Copied");
    await s.page.getByTestId("toast").click();
    await eventually(async () => expect(await s.page.getByTestId("toast").count()).toBe(0));
  });

  test("a toast text is shown as text, never as markup", async () => {
    const s = await openPage();
    await s.emit("toast", '<img src=x onerror="window.__pwned=1"><b>bold</b>');
    await eventually(async () =>
      expect(await textOf(s.page, "[data-testid=toast]")).toBe('<img src=x onerror="window.__pwned=1"><b>bold</b>'),
    );
    expect(await s.page.locator("[data-testid=toast] img, [data-testid=toast] b").count()).toBe(0);
    expect(await s.page.evaluate(() => (window as any).__pwned)).toBeUndefined();
  });

  const inUse = (keys: string) =>
    `${keys} is already in use — close other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).`;
  const FALLBACK = "Couldn't save your shortcuts. Try a different combination.";

  test.each([
    ["Hotkey conflict (ctrl+alt+space)", inUse("ctrl + alt + space")],
    ["Hands-free (Ctrl+Win+Space) is already in use by another application", inUse("Ctrl + Super + Space")],
    ["The keys pressed (Ctrl+Alt+K) are already in use by another program", inUse("Ctrl + Alt + K")],
    [
      "Two shortcuts can't be the same: Push-to-talk and Hands-free are both Ctrl+Win. Change one of them.",
      "Two shortcuts can't be the same: Push-to-talk and Hands-free are both Ctrl+Win. Change one of them.",
    ],
    ["Paste last (Ctrl+F9) isn't supported. Pick a different shortcut.", FALLBACK],
    ["Could not start keyboard hook: cannot open the X display", FALLBACK],
  ])("the hotkey error %j opens Settings, which shows it as its shortcut problem, and a warning", async (error, shown) => {
    const s = await openPage();
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    await s.emit("hotkey-error", error);
    await eventually(async () => expect(await activePage(s)).toBe("settings"));
    const toast = s.page.getByTestId("toast");
    expect(await toast.textContent()).toBe(shown);
    expect(await toast.getAttribute("data-kind")).toBe("warn");
    expect(await toast.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(180, 83, 9)");
    // The Settings page came after the event and shows it all the same, once.
    const banner = s.page.getByTestId("shortcut-problem");
    await eventually(async () => expect(await banner.innerText()).toContain(shown));
    await s.page.getByRole("navigation").getByRole("button", { name: "History" }).click();
    await s.page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    await s.page.getByTestId("settings-page").waitFor();
    expect(await banner.count()).toBe(0);
  });

  // Another program may let go of a shortcut, or take one, at any time: the card says what the
  // core finds each time Settings opens and while it is shown, not what it reported once.
  test("a shortcut another program holds opens Settings, whose card follows what the core finds", async () => {
    const PASTE_HELD = "Paste last (Ctrl+Alt+K) is already in use by another program";
    const s = await openPage({ heldElsewhere: [PASTE_HELD] });
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    await s.emit("hotkey-error", PASTE_HELD);
    await eventually(async () => expect(await activePage(s)).toBe("settings"));
    expect(await s.page.getByTestId("toast").textContent()).toBe(inUse("Ctrl + Alt + K"));
    const banner = s.page.getByTestId("shortcut-problem");
    const sidebar = s.page.getByRole("navigation");
    const reopen = async () => {
      await sidebar.getByRole("button", { name: "History" }).click();
      await sidebar.getByRole("button", { name: "Settings" }).click();
      await s.page.getByTestId("settings-page").waitFor();
    };
    await eventually(async () => expect(await banner.innerText()).toContain(inUse("Ctrl + Alt + K")));
    await reopen();
    await eventually(async () => expect(await banner.innerText()).toContain(inUse("Ctrl + Alt + K")));

    // Let go while Settings is shown; then another program takes the cancel, which the core
    // grabs only while recording.
    await s.core(`core.state.heldElsewhere = []`);
    await eventually(async () => expect(await banner.count()).toBe(0));
    await s.core(`core.state.heldElsewhere = ["Cancel (Escape) is already in use by another program"]`);
    await eventually(async () => expect(await banner.innerText()).toContain(inUse("Escape")));
    expect(await banner.innerText()).not.toContain("Ctrl + Alt + K");
    await s.core(`core.state.heldElsewhere = []`);
    await eventually(async () => expect(await banner.count()).toBe(0));
    await reopen();
    await settle(s.page);
    expect(await banner.count()).toBe(0);
  });

  test("a hotkey error's warning stays 8 s, as the other warnings do", async () => {
    const s = await openPage({}, { fakeClock: true });
    await s.page.getByRole("heading", { name: "History" }).waitFor();
    await pauseClock(s.page);
    const toast = s.page.getByTestId("toast");
    await s.emit("hotkey-error", "Hotkey conflict (ctrl+alt+space)");
    await toast.waitFor();
    await s.page.clock.runFor(7990);
    await settle(s.page);
    expect(await toast.count()).toBe(1);
    await s.page.clock.runFor(20);
    await eventually(async () => expect(await toast.count()).toBe(0));
  });
});
