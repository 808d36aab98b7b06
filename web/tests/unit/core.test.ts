import { beforeEach, describe, expect, test, vi } from "vitest";

// core.ts registers with the host when it is loaded, so each test loads a fresh copy.
async function loadCore(label: unknown = "main") {
  vi.resetModules();
  let handler: ((name: string, payloadJson: string) => void) | undefined;
  const invoke = vi.fn(async (cmd: string, argsJson: string) => {
    if (cmd === "fails") throw "Not found";
    if (cmd === "fails_with_error") throw new Error("boom");
    if (cmd === "none") return "null";
    return JSON.stringify({ cmd, args: JSON.parse(argsJson) });
  });
  const setLaunchAtLogin = vi.fn(async (enabled: boolean) => {
    if (!enabled) throw "not registered";
  });
  (globalThis as any).window = {
    __velmoraHost: { label, invoke, onEvent: (h: typeof handler) => (handler = h), setLaunchAtLogin },
  };
  const core = await import("../../src/core");
  return { core, invoke, setLaunchAtLogin, send: (name: string, payload: unknown) => handler!(name, JSON.stringify(payload)) };
}

beforeEach(() => {
  delete (globalThis as any).window;
});

describe("invoke", () => {
  test("sends the arguments as JSON text and decodes the answer", async () => {
    const { core, invoke } = await loadCore();
    await expect(core.invoke("list_history", { query: null, limit: 20 })).resolves.toEqual({
      cmd: "list_history",
      args: { query: null, limit: 20 },
    });
    expect(invoke).toHaveBeenCalledWith("list_history", '{"query":null,"limit":20}');
    await expect(core.invoke("none")).resolves.toBeNull();
    expect(invoke).toHaveBeenLastCalledWith("none", "{}");
  });

  test("rejects with the error text", async () => {
    const { core } = await loadCore();
    await expect(core.invoke("fails")).rejects.toBe("Not found");
    await expect(core.invoke("fails_with_error")).rejects.toBe("boom");
  });

  test("without a host every call fails with a text", async () => {
    vi.resetModules();
    const core = await import("../../src/core");
    await expect(core.invoke("get_config")).rejects.toBe("The desktop host is not available");
    expect(core.windowLabel()).toBe("main");
  });
});

describe("events", () => {
  test("events before ready() are held, then delivered in order; unlisten is immediate", async () => {
    const { core, send } = await loadCore();
    const seen: unknown[] = [];
    send("velmora-ondrel://toast", "early one");
    const off = core.listen("velmora-ondrel://toast", (p) => seen.push(p));
    send("velmora-ondrel://toast", "early two");
    send("velmora-ondrel://status", { phase: "idle" });
    expect(seen).toEqual([]);
    core.ready();
    expect(seen).toEqual(["early one", "early two"]);
    send("velmora-ondrel://toast", "late");
    expect(seen).toEqual(["early one", "early two", "late"]);
    off();
    send("velmora-ondrel://toast", "after unlisten");
    expect(seen).toHaveLength(3);
  });

  test("a listener removed by another during delivery is not called", async () => {
    const { core, send } = await loadCore();
    core.ready();
    const calls: string[] = [];
    let offB = () => {};
    core.listen("e", () => {
      calls.push("a");
      offB();
    });
    offB = core.listen("e", () => calls.push("b"));
    send("e", null);
    expect(calls).toEqual(["a"]);
  });
});

describe("window label and launch at login", () => {
  test.each([
    ["overlay", "overlay"],
    ["main", "main"],
    ["other", "main"],
    [undefined, "main"],
  ])("label %j → %s", async (label, expected) => {
    const { core } = await loadCore(label);
    expect(core.windowLabel()).toBe(expected);
  });

  test("enable and disable reach the host; failures reject with their text", async () => {
    const { core, setLaunchAtLogin } = await loadCore();
    await core.enableLaunchAtLogin();
    await expect(core.disableLaunchAtLogin()).rejects.toBe("not registered");
    expect(setLaunchAtLogin.mock.calls).toEqual([[true], [false]]);
  });
});
