import { describe, expect, test } from "vitest";
import { eventually, openPage, settle, useBrowser, type Session } from "./harness";

useBrowser();

const coach = (s: Session) => s.page.getByTestId("coach");
const step = (s: Session) => coach(s).getAttribute("data-step");
const activePage = (s: Session) => s.page.locator("main [data-page]").getAttribute("data-page");

async function toStep(s: Session, id: string) {
  await eventually(async () => expect(await step(s)).toBe(id));
}

describe("first-run coach", () => {
  test("is not shown once onboarding is complete, nor when the settings cannot be read", async () => {
    const done = await openPage({});
    await done.page.getByRole("heading", { name: "History" }).waitFor();
    await settle(done.page);
    expect(await coach(done).count()).toBe(0);

    const failing = await openPage({ config: { onboardingCompletedAt: null }, fail: { get_config: "broken" } });
    await failing.page.getByRole("heading", { name: "History" }).waitFor();
    await settle(failing.page);
    expect(await coach(failing).count()).toBe(0);
  });

  test("with a key saved: welcome, profile (saved), straight to mic, practice, ready", async () => {
    const s = await openPage({ config: { onboardingCompletedAt: null, usageProfile: "balanced" } });
    await toStep(s, "welcome");
    expect(await coach(s).getByTestId("coach-step-number").textContent()).toBe("1 / 6");
    expect(await coach(s).getByRole("heading").textContent()).toBe("Ready. Set. Ondrel.");
    await coach(s).getByRole("button", { name: "Continue" }).click();

    await toStep(s, "profile");
    expect(await coach(s).getByTestId("coach-step-number").textContent()).toBe("2 / 6");
    const choices = coach(s).locator("[data-profile]");
    expect(await choices.evaluateAll((els) => els.map((e) => e.getAttribute("data-profile")))).toEqual([
      "programmer", "writer", "conversationalist", "balanced", "premium", "cheapest",
    ]);
    expect(await coach(s).locator('[aria-pressed="true"]').getAttribute("data-profile")).toBe("balanced");
    expect((await coach(s).boundingBox())!.width).toBe(560);
    await coach(s).locator('[data-profile="programmer"]').click();
    await s.core(`core.hold("save_config")`);
    await coach(s).getByRole("button", { name: "Continue" }).click();
    await eventually(async () => expect(await coach(s).getByRole("button", { name: "Saving…" }).isDisabled()).toBe(true));
    expect(await coach(s).locator('[data-profile="writer"]').isDisabled()).toBe(true);
    await s.core(`core.release("save_config")`);

    // The key is already there, so the key step is skipped.
    await toStep(s, "mic");
    const saved = (await s.calls("save_config"))[0].cfg;
    expect([saved.usageProfile, saved.devVocabSeedImported, saved.fillerCleanup, saved.spokenSymbols]).toEqual([
      "programmer", true, false, false,
    ]);
    expect(saved.vocab.map((v: any) => v.term)).toContain("Kubernetes");
    expect((await coach(s).boundingBox())!.width).toBe(440);
    expect(await coach(s).innerText()).toContain("Transcribing");
    await coach(s).getByRole("button", { name: "Continue" }).click();

    await toStep(s, "practice");
    expect(await coach(s).getByText("Hold Ctrl+Super, speak a short phrase, then release. Text lands in the focused field.").count()).toBe(1);
    const state = coach(s).getByTestId("coach-practice-state");
    const waiting = coach(s).getByRole("button", { name: "Waiting for a take…" });
    expect(await state.textContent()).toBe("Mic: Idle");
    expect(await waiting.isDisabled()).toBe(true);
    // A lone idle is not a take.
    await s.emit("status", { phase: "idle", message: "Ready" });
    await settle(s.page);
    expect(await state.textContent()).toBe("Mic: Idle");
    await s.emit("status", { phase: "recording", message: "Listening…" });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Listening"));
    await s.emit("status", { phase: "processing", message: "Transcribing…" });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Transcribing"));
    // The take ends: idle, then the pill's "done" once the text is pasted.
    await s.emit("status", { phase: "idle", message: "Pasted" });
    await settle(s.page);
    expect(await state.textContent()).toBe("Mic: Transcribing");
    await s.emit("overlay", { phase: "done", message: "Pasted", recordSource: null });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Done — nice."));
    expect(await coach(s).getByTestId("coach-practice-hint").textContent()).toBe(
      "Hands-free: Ctrl+Super+Space · Cancel: Escape while listening or transcribing",
    );
    await coach(s).getByRole("button", { name: "Continue" }).click();

    await toStep(s, "ready");
    expect(await coach(s).getByText("Programmer is on. Key saved, hotkey works — Vocabulary when you need it.").count()).toBe(1);
    await s.page.getByRole("navigation").getByRole("button", { name: "Usage" }).click();
    const before = Date.now();
    await coach(s).getByRole("button", { name: "Start ondreling" }).click();
    await eventually(async () => expect(await coach(s).count()).toBe(0));
    expect(await activePage(s)).toBe("history");
    const finished = (await s.calls("save_config")).at(-1).cfg;
    expect(finished.onboardingCompletedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Math.abs(Date.parse(finished.onboardingCompletedAt) - before)).toBeLessThan(60_000);
    expect(finished.usageProfile).toBe("programmer");
  });

  test("a failed take keeps the practice open with its error and leads back to the key", async () => {
    const s = await openPage({
      config: {
        onboardingCompletedAt: null,
        apiKey: "not a key",
        hotkeys: { pushToTalk: "Ctrl+Win", handsFree: "Ctrl+Shift+H", pasteLast: "Shift+Alt+Z", cancel: "Ctrl+Q" },
      },
    });
    for (const id of ["welcome", "profile", "mic"]) {
      await toStep(s, id);
      await coach(s).getByRole("button", { name: "Continue" }).click();
    }
    await toStep(s, "practice");
    expect(await coach(s).getByTestId("coach-practice-hint").textContent()).toBe(
      "Hands-free: Ctrl+Shift+H · Cancel: Ctrl+Q while listening or transcribing",
    );
    const state = coach(s).getByTestId("coach-practice-state");
    await s.emit("status", { phase: "recording", message: "Listening…" });
    await s.emit("status", { phase: "processing", message: "Transcribing…" });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Transcribing"));
    // What the core sends when the service refuses the key.
    await s.emit("status", { phase: "idle", message: "Invalid API key" });
    await s.emit("overlay", { phase: "error", message: "Invalid API key", recordSource: null });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Failed"));
    const failure = coach(s).getByTestId("coach-practice-failure");
    expect(await failure.getByRole("alert").textContent()).toBe("Invalid API key");
    expect(await coach(s).getByRole("button", { name: "Waiting for a take…" }).isDisabled()).toBe(true);
    // The core's return to idle after showing the error changes nothing.
    await s.emit("overlay", { phase: "idle", message: "Idle", recordSource: null });
    await settle(s.page);
    expect(await step(s)).toBe("practice");
    expect(await state.textContent()).toBe("Mic: Failed");

    // Back to the key: the key already there is not taken as a new one.
    await coach(s).getByRole("button", { name: "Back to key" }).click();
    await toStep(s, "apiKey");
    await eventually(async () => expect(await activePage(s)).toBe("settings"));
    expect(await s.page.locator(".vo-spotlight").count()).toBeGreaterThan(0);
    await settle(s.page);
    expect(await step(s)).toBe("apiKey");
    const key = s.page.getByRole("region", { name: "Key" });
    await key.getByLabel("OpenAI API key").fill("sk-right-key");
    await key.getByRole("button", { name: "Save API key" }).click();
    await toStep(s, "mic");
    await coach(s).getByRole("button", { name: "Continue" }).click();

    // A take with no speech is no success either; the next good take is.
    await toStep(s, "practice");
    await s.emit("status", { phase: "recording", message: "" });
    await s.emit("status", { phase: "processing", message: "" });
    await s.emit("status", { phase: "idle", message: "No speech detected" });
    await s.emit("overlay", { phase: "empty", message: "", recordSource: null });
    await eventually(async () => expect(await failure.getByRole("alert").textContent()).toBe("No speech detected"));
    await s.emit("status", { phase: "recording", message: "" });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Listening"));
    expect(await failure.count()).toBe(0);
    await s.emit("status", { phase: "processing", message: "" });
    await s.emit("status", { phase: "idle", message: "Pasted" });
    await s.emit("overlay", { phase: "done", message: "Pasted", recordSource: null });
    await eventually(async () => expect(await state.textContent()).toBe("Mic: Done — nice."));
    await coach(s).getByRole("button", { name: "Continue" }).click();
    await toStep(s, "ready");
  });

  test("without a key: the key step opens Settings and moves on once the key is saved", async () => {
    const s = await openPage({ config: { onboardingCompletedAt: null, apiKey: "" } });
    await toStep(s, "welcome");
    await coach(s).getByRole("button", { name: "Continue" }).click();
    await toStep(s, "profile");
    await s.core(`core.fail("save_config", "disk full")`);
    await coach(s).getByRole("button", { name: "Continue" }).click();

    // A failed save still moves on.
    await toStep(s, "apiKey");
    expect(await coach(s).getByTestId("coach-step-number").textContent()).toBe("3 / 6");
    await eventually(async () => expect(await activePage(s)).toBe("settings"));
    expect(await s.page.locator(".vo-spotlight").count()).toBeGreaterThan(0);
    expect(await coach(s).getByRole("button", { name: "Waiting for save…" }).isDisabled()).toBe(true);
    // The page around the coach stays usable.
    await s.page.getByRole("navigation").getByRole("button", { name: "Usage" }).click();
    await eventually(async () => expect(await activePage(s)).toBe("usage"));

    await s.emit("toast", "API key saved");
    await toStep(s, "mic");
  });
});
