import { describe, expect, test } from "vitest";
import { eventually, linesOf, openPage, pauseClock, useBrowser, type Session } from "./harness";

useBrowser();

const go = async (s: Session, name: string) => {
  await s.page.getByRole("navigation").getByRole("button", { name }).click();
  await s.page.getByRole("heading", { name, exact: true }).waitFor();
};

const range = (words: number, dictations: number, minutes: number, costUsd: number, failed = 0) => ({
  words, dictations, failed, minutes, costUsd, sttCostUsd: costUsd, polishCostUsd: 0,
});
const USAGE = {
  day: range(0, 0, 0, 0, 2),
  week: range(120, 2, 1.5, 0.004),
  month: range(120, 2, 1.5, 0.004),
  all: range(12345, 40, 65, 1.239, 3),
  dayLabel: "", weekLabel: "", monthLabel: "", activeDays: 3, rangeLabel: "", avgDailyCostUsd: 0.4, projectedMonthCostUsd: 12,
};

describe("usage page", () => {
  test("headline, tiles and the copied summary", async () => {
    const s = await openPage({ usage: USAGE }, { fakeClock: true });
    await go(s, "Usage");
    await s.page.getByTestId("usage-headline").waitFor();
    expect(await linesOf(s.page.getByTestId("usage-headline"))).toEqual([
      "All time", "12,345", "words on your key", "1h 5m speaking · 190 wpm · $1.24 estimated",
    ]);
    const tile = (t: string) => s.page.locator(`[data-tile="${t}"]`);
    expect(await linesOf(tile("Today"))).toEqual(["Today", "Since midnight", "0 words", "Dictations", "0", "Speaking", "0s", "Est. cost", "$0.00", "Failed", "2"]);
    expect(await linesOf(tile("This week"))).toEqual(["This week", "Since Monday", "120 words", "Dictations", "2", "Speaking", "1.5 min", "Pace", "80 wpm", "Est. cost", "~$0.0040"]);
    expect(await linesOf(tile("This month"))).toContain("Since the 1st");
    expect(await linesOf(tile("All time"))).toContain("Every dictation");

    await pauseClock(s.page);
    await s.page.getByRole("button", { name: "Copy summary" }).click();
    await s.page.getByRole("button", { name: "Copied" }).waitFor();
    expect(await s.page.evaluate(() => navigator.clipboard.readText())).toBe(
      "Velmora Ondrel — 12,345 words · 1h 5m speaking · $1.24 est. OpenAI · 190 wpm",
    );
    await s.page.clock.runFor(1610);
    await s.page.getByRole("button", { name: "Copy summary" }).waitFor();
  });

  test("tiles name the calendar periods the core counts; a count of one is singular", async () => {
    const one = range(1, 1, 0.02, 0.0001);
    const s = await openPage({ usage: { ...USAGE, day: one, week: one, month: one, all: one } });
    await go(s, "Usage");
    await s.page.getByTestId("usage-headline").waitFor();
    expect((await s.page.getByTestId("usage-tile").allInnerTexts()).map((t) => t.split("\n").filter((l) => l.trim() !== "").slice(0, 3))).toEqual([
      ["Today", "Since midnight", "1 word"],
      ["This week", "Since Monday", "1 word"],
      ["This month", "Since the 1st", "1 word"],
      ["All time", "Every dictation", "1 word"],
    ]);
    expect(await linesOf(s.page.getByTestId("usage-headline"))).toContain("word on your key");
    await s.page.getByRole("button", { name: "Copy summary" }).click();
    await s.page.getByRole("button", { name: "Copied" }).waitFor();
    expect(await s.page.evaluate(() => navigator.clipboard.readText())).toBe("Velmora Ondrel — 1 word · 1s speaking · ~$0.0001 est. OpenAI");
  });

  test("reloads on history-updated; with no dictation there is only the invitation", async () => {
    const empty = { ...USAGE, all: range(0, 0, 0, 0) };
    const s = await openPage({ usage: empty });
    await go(s, "Usage");
    await eventually(async () => expect(await s.page.getByTestId("usage-empty").textContent()).toBe("Dictate once and your OpenAI fuel shows here."));
    expect(await s.page.getByRole("button", { name: "Copy summary" }).count()).toBe(0);
    expect(await s.page.getByTestId("usage-tile").count()).toBe(0);
    await s.core(`core.state.usage = ${JSON.stringify(USAGE)}`);
    await s.emit("history-updated", null);
    await s.page.getByTestId("usage-headline").waitFor();
  });
});

describe("account page", () => {
  test("sign in waits for the session event; sign out returns to the sign-in card", async () => {
    const s = await openPage({});
    await go(s, "Account");
    const signIn = s.page.getByTestId("account-sign-in");
    await signIn.waitFor();
    expect(await linesOf(signIn)).toEqual(["Velmora Ondrel", "No account yet? Create one in the browser after you continue.", "Sign in"]);
    await signIn.getByRole("button", { name: "Sign in" }).click();
    const opening = signIn.getByRole("button", { name: "Opening browser…" });
    await opening.waitFor();
    await eventually(async () => expect(await s.calls("start_desktop_sign_in")).toHaveLength(1));
    expect(await opening.isDisabled()).toBe(true);

    await s.emit("session", { signedIn: true, email: "<b>ada</b>@example.com" });
    const session = s.page.getByTestId("account-session");
    await session.waitFor();
    expect(await session.getByTestId("account-email").textContent()).toBe("<b>ada</b>@example.com");
    expect(await session.locator("b").count()).toBe(0);
    expect(await linesOf(session)).toContain("Your sign-in tokens stay in this desktop's keyring (Secret Service).");

    await session.getByRole("button", { name: "Sign out" }).click();
    await signIn.waitFor();
    expect(await s.calls("sign_out")).toHaveLength(1);
    expect(await signIn.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);
  });

  test("a failed sign-in start shows its error and enables the button again", async () => {
    const s = await openPage({ session: { signedIn: true, email: null } });
    await go(s, "Account");
    await s.page.getByTestId("account-session").waitFor();
    expect(await s.page.getByTestId("account-email").count()).toBe(0);
    await s.core(`core.fail("sign_out", "Sign-out failed: network error")`);
    await s.page.getByRole("button", { name: "Sign out" }).click();
    const msg = s.page.getByTestId("account-message");
    await eventually(async () => expect(await msg.textContent()).toBe("Sign-out failed: network error"));
    expect(await msg.getAttribute("data-error")).toBe("true");

    await s.emit("session", { signedIn: false, email: null });
    await s.core(`core.fail("start_desktop_sign_in", "Could not open the browser")`);
    await s.page.getByRole("button", { name: "Sign in" }).click();
    await eventually(async () => expect(await s.page.getByTestId("account-sign-in-error").textContent()).toBe("Could not open the browser"));
    expect(await s.page.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);
  });
});

describe("profiles page", () => {
  test("choosing a preset applies and saves it; its panel names the packs", async () => {
    const s = await openPage({ config: { usageProfile: "balanced", generalVocabSeedImported: true } });
    await go(s, "Profiles");
    const cards = s.page.locator("[data-profile]");
    await eventually(async () => expect(await cards.count()).toBe(6));
    expect(await s.page.locator('[data-profile="balanced"]').innerText()).toContain("Active");
    expect(await linesOf(s.page.getByTestId("preset-panel"))).toEqual([
      "Balanced preset",
      "Email, notes, and mixed daily use — mini model with vocabulary after transcription and filler cleanup.",
      "Term packs loaded: Common terms.",
    ]);

    await s.page.locator('[data-profile="programmer"]').click();
    await eventually(async () => expect(await s.page.getByTestId("profiles-message").textContent()).toBe("Programmer active"));
    const saved = (await s.calls("save_config"))[0].cfg;
    expect([saved.usageProfile, saved.devVocabSeedImported, saved.vocab.length]).toEqual(["programmer", true, 26]);
    const panel = s.page.getByTestId("preset-panel");
    await eventually(async () => expect(await linesOf(panel)).toContain("Term packs loaded: Developer term."));
    expect(await linesOf(panel)).toContain("Enable the localhost bridge under Settings → Integrations for caret insert.");
    await panel.getByRole("switch", { name: "Chat polish in Composer" }).click({ force: true });
    await eventually(async () => expect((await s.calls("save_config")).at(-1).cfg.cursorIntegration.chatPolishInProgrammer).toBe(true));

    // The active card ignores clicks.
    await s.page.locator('[data-profile="programmer"]').click();
    expect(await s.calls("save_config")).toHaveLength(2);
  });

  test("a failed save shows the error and reloads the stored profile; custom says so", async () => {
    const s = await openPage({ config: { usageProfile: "custom" } });
    await go(s, "Profiles");
    await eventually(async () =>
      expect(await s.page.getByTestId("custom-profile").textContent()).toBe(
        "Custom — settings were changed away from a preset. Pick a card above to restore one.",
      ),
    );
    await s.core(`core.fail("save_config", "Could not write config.json")`);
    await s.page.locator('[data-profile="writer"]').click();
    await eventually(async () => expect(await s.page.getByTestId("profiles-message").textContent()).toBe("Could not write config.json"));
    await eventually(async () => expect(await s.page.getByTestId("custom-profile").count()).toBe(1));
    expect(await s.page.locator('[aria-pressed="true"]').count()).toBe(0);
  });
});
