import { describe, expect, test } from "vitest";
import { eventually, linesOf, openPage, useBrowser, type Session } from "./harness";

useBrowser();

const HOTKEYS = { pushToTalk: "Ctrl+Win", handsFree: "Ctrl+Win+Space", pasteLast: "Shift+Alt+Z", cancel: "Escape" };

async function stack(s: Session) {
  const el = s.page.getByTestId("pill-stack");
  return (await el.count()) === 0 ? null : { name: await el.getAttribute("aria-label"), lines: await linesOf(el) };
}

const colour = (s: Session, id: string) =>
  s.page.getByTestId(id).evaluate((e) => getComputedStyle(e).backgroundColor);

describe("status pill", () => {
  test("idle shows only the mark until hovered; the window is transparent and takes no pointer input", async () => {
    const s = await openPage({ label: "overlay" });
    await s.page.getByTestId("pill-mark").waitFor();
    expect(await s.page.getByRole("navigation").count()).toBe(0);
    expect(await stack(s)).toBeNull();
    expect(await s.page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    expect(await s.page.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
    expect(await s.page.getByTestId("pill").evaluate((e) => getComputedStyle(e).pointerEvents)).toBe("none");
    const box = (await s.page.getByTestId("pill").boundingBox())!;
    const mark = (await s.page.getByTestId("pill-mark").boundingBox())!;
    expect([box.width, box.height, 900 - (box.y + box.height)]).toEqual([240, 132, 4]);
    expect([mark.width, mark.height, mark.x + mark.width / 2]).toEqual([36, 36, 600]);

    await s.emit("overlay-hover", true);
    await eventually(async () => expect(await stack(s)).toEqual({ name: "Idle — Dictate Ctrl + Super", lines: ["Idle", "Dictate Ctrl + Super"] }));
    await s.emit("overlay-hover", false);
    await eventually(async () => expect(await stack(s)).toBeNull());
  });

  test("the page is transparent from its first frame on, before the pill's own script has run", async () => {
    // Taken when the pill is first put into the page, before the browser paints it and before any
    // effect of the page runs.
    const watchFirstFrame = () => {
      const seen: { html: string; body: string }[] = [];
      (window as any).__firstFrame = seen;
      new MutationObserver((_, observer) => {
        const root = document.getElementById("root");
        if (!root || root.childElementCount === 0) return;
        observer.disconnect();
        seen.push({
          html: getComputedStyle(document.documentElement).backgroundColor,
          body: getComputedStyle(document.body).backgroundColor,
        });
      }).observe(document, { childList: true, subtree: true });
    };
    const s = await openPage({ label: "overlay" }, { beforeLoad: (page) => page.addInitScript(watchFirstFrame) });
    await s.page.getByTestId("pill-mark").waitFor();
    const clear = { html: "rgba(0, 0, 0, 0)", body: "rgba(0, 0, 0, 0)" };
    expect(await s.page.evaluate(() => (window as any).__firstFrame)).toEqual([clear]);
    await s.emit("overlay", { phase: "error", message: "Could not reach OpenAI", recordSource: null });
    await eventually(async () => expect((await stack(s))?.name).toBe("Could not reach OpenAI"));
    expect(await s.page.evaluate(() => [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor))).toEqual([
      clear.html,
      clear.body,
    ]);
  });

  test.each([
    [{ phase: "recording", message: "Hands-free · Ctrl+Win+Space to stop", recordSource: "handsfree" }, "Listening — Stop Ctrl + Super + Space", "rgb(229, 72, 77)"],
    [{ phase: "recording", message: "Release Ctrl+Win to stop · Space locks hands-free", recordSource: "ptt" }, "Listening — Hands-free Space", "rgb(229, 72, 77)"],
    [{ phase: "processing", message: "Transcribing…", recordSource: null }, "Transcribing — Cancel Escape", "rgb(240, 160, 32)"],
    [{ phase: "done", message: "", recordSource: null }, "Done — Paste Shift + Alt + Z", "rgb(47, 158, 68)"],
    [{ phase: "mic_muted", message: "Check your microphone", recordSource: null }, "Mic muted — Unmute your microphone", "rgb(142, 27, 31)"],
    [{ phase: "error", message: "", recordSource: null }, "Error", "rgb(142, 27, 31)"],
    [{ phase: "error", message: "Mic error", recordSource: null }, "Mic error", "rgb(142, 27, 31)"],
    [{ phase: "empty", message: "", recordSource: null }, "No speech detected", "rgb(100, 116, 139)"],
    [{ phase: "learned", message: "", recordSource: null }, "Learned — Vocabulary updated", "rgb(59, 130, 246)"],
  ])("overlay %j reads %s", async (payload, name, mark) => {
    const s = await openPage({ label: "overlay" });
    await s.page.getByTestId("pill-mark").waitFor();
    await s.emit("overlay", payload);
    // The core sends each change to this window and to all windows: applying it twice is the same.
    await s.emit("overlay", payload);
    await eventually(async () => expect((await stack(s))?.name).toBe(name));
    expect(await s.page.getByTestId("pill-hint").count()).toBe(name.includes(" — ") ? 1 : 0);
    expect(await colour(s, "pill-mark")).toBe(mark);
  });

  test("the mark pulses while recording and processing, but not when the system asks for reduced motion", async () => {
    const animation = (s: Session) => s.page.getByTestId("pill-icon").evaluate((e) => getComputedStyle(e).animationName);
    const s = await openPage({ label: "overlay", overlay: { phase: "recording", message: "", recordSource: "ptt" } });
    await eventually(async () => expect(await animation(s)).toBe("vo-pulse"));
    expect(await s.page.getByTestId("pill-icon").evaluate((e) => getComputedStyle(e).animationDuration)).toBe("1.2s");
    await s.emit("overlay", { phase: "idle", message: "Idle", recordSource: null });
    await eventually(async () => expect(await animation(s)).toBe("none"));

    const r = await openPage({ label: "overlay", overlay: { phase: "processing", message: "", recordSource: null } }, { reducedMotion: true });
    await eventually(async () => expect((await stack(r))?.name).toBe("Transcribing — Cancel Escape"));
    expect(await animation(r)).toBe("none");
  });

  test("a learned term shows in the chip until the next overlay change", async () => {
    const s = await openPage({ label: "overlay" });
    await s.page.getByTestId("pill-mark").waitFor();
    await s.emit("vocab-learned", { term: "  ", misspelling: "x" });
    await s.emit("vocab-learned", { term: "Postgres", misspelling: "" });
    await eventually(async () => expect((await stack(s))?.lines[0]).toBe("Learned “Postgres”"));
    await s.emit("vocab-learned", { term: "Kubernetes", misspelling: "cube netties" });
    await eventually(async () =>
      expect(await stack(s)).toEqual({
        name: "Learned “Kubernetes” (was “cube netties”) — Vocabulary updated",
        lines: ["Learned “Kubernetes” (was “cube netties”)", "Vocabulary updated"],
      }),
    );
    await s.emit("overlay", { phase: "idle", message: "Idle", recordSource: null });
    await eventually(async () => expect(await stack(s)).toBeNull());
  });

  test("shortcuts come from the settings, normalised, and follow config-changed", async () => {
    const s = await openPage({
      label: "overlay",
      config: { hotkeys: { ...HOTKEYS, pushToTalk: "control+win", cancel: "esc" } },
      overlay: { phase: "idle", message: "Idle", recordSource: null },
    });
    await s.page.getByTestId("pill-mark").waitFor();
    await s.emit("overlay-hover", true);
    await eventually(async () => expect((await stack(s))?.name).toBe("Idle — Dictate Ctrl + Super"));
    await s.emit("overlay", { phase: "processing", message: "", recordSource: null });
    await eventually(async () => expect((await stack(s))?.name).toBe("Transcribing — Cancel Escape"));
    await s.emit("config-changed", { ...HOTKEYS, cancel: "Ctrl+Shift+X" });
    await eventually(async () => expect((await stack(s))?.name).toBe("Transcribing — Cancel Ctrl + Shift + X"));
  });

  test("a failing core leaves the defaults", async () => {
    const s = await openPage({ label: "overlay", fail: { get_overlay: "x", get_config: "x" } });
    await s.page.getByTestId("pill-mark").waitFor();
    await s.emit("overlay-hover", true);
    await eventually(async () => expect((await stack(s))?.name).toBe("Idle — Dictate Ctrl + Super"));
  });

  test("tells the host what it draws: the mark's circle, then each row of the hover stack as a rounded box", async () => {
    const s = await openPage({ label: "overlay" });
    await s.page.getByTestId("pill-mark").waitFor();
    type Shape = { x: number; y: number; width: number; height: number; radius: number };
    const last = async () => ((await s.core("core.drawnAreas")) as Shape[][]).at(-1);
    const boxes = (ids: string[]) =>
      Promise.all(ids.map(async (id) => (await s.page.getByTestId(id).first().boundingBox())!));

    const [mark] = await boxes(["pill-mark"]);
    await eventually(async () =>
      expect(await last()).toEqual([{ x: mark.x, y: mark.y, width: 36, height: 36, radius: 18 }]),
    );

    await s.emit("overlay-hover", true);
    await eventually(async () => expect((await last())?.length).toBe(3));
    const shapes = (await last())!;
    const [chip, hint] = await boxes(["pill-chip", "pill-hint"]);
    for (const [shape, box] of [
      [shapes[0], chip],
      [shapes[1], hint],
    ] as const) {
      expect([shape.x, shape.y, shape.width, shape.height]).toEqual([box.x, box.y, box.width, box.height]);
      expect(shape.radius).toBeGreaterThanOrEqual(box.height / 2);
    }
    expect(shapes[2]).toEqual({ x: mark.x, y: mark.y, width: 36, height: 36, radius: 18 });

    await s.emit("overlay-hover", false);
    await eventually(async () => expect((await last())?.length).toBe(1));
  });
});
