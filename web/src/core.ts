/*
 * The page's only link to the program. Nothing else in the page touches the transport.
 *
 * The desktop host installs this global before any script of the page runs:
 *
 *   window.__velmoraHost = {
 *     // The label of the window the page runs in: "main" or "overlay".
 *     label: string,
 *
 *     // Runs one command. argsJson is the JSON text of an object of arguments ("{}" for none).
 *     // Resolves with the answer as JSON text ("null" for a command without a value);
 *     // rejects with the error as plain text (a string, not JSON).
 *     invoke(cmd: string, argsJson: string): Promise<string>,
 *
 *     // Registers the page's single event handler; called once, at start. The host calls it for
 *     // every event sent to this window, with the full event name ("velmora-ondrel://status")
 *     // and the payload as JSON text.
 *     onEvent(handler: (name: string, payloadJson: string) => void): void,
 *
 *     // Registers or removes the program's start at login. Rejects with the error text.
 *     setLaunchAtLogin(enabled: boolean): Promise<void>,
 *
 *     // Optional. The parts of the window the page draws on, in CSS pixels, each a rectangle
 *     // with corners rounded by `radius`. Without a compositing manager nothing blends a
 *     // transparent window with what lies below it, and the host then shows only these parts.
 *     setDrawnArea?(shapes: DrawnShape[]): void,
 *   }
 *
 * Events that arrive before the page calls ready() are held and delivered, in arrival order,
 * to the listeners registered by then.
 */

export interface DrawnShape {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

export interface VelmoraHost {
  label: string;
  invoke(cmd: string, argsJson: string): Promise<string>;
  onEvent(handler: (name: string, payloadJson: string) => void): void;
  setLaunchAtLogin(enabled: boolean): Promise<void>;
  setDrawnArea?(shapes: DrawnShape[]): void;
}

declare global {
  interface Window {
    __velmoraHost?: VelmoraHost;
  }
}

export type WindowLabel = "main" | "overlay";

const NO_HOST_TEXT = "The desktop host is not available";

type Listener = (payload: unknown) => void;

const listeners = new Map<string, Set<Listener>>();
let held: { name: string; payload: unknown }[] | null = [];

function host(): VelmoraHost | undefined {
  return typeof window === "undefined" ? undefined : window.__velmoraHost;
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function deliver(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  // A listener may remove itself (or others) while the event is delivered.
  for (const cb of Array.from(set)) {
    if (set.has(cb)) cb(payload);
  }
}

function onHostEvent(name: string, payloadJson: string): void {
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    return; // a payload that is not JSON reaches no listener
  }
  if (held) held.push({ name, payload });
  else deliver(name, payload);
}

{
  const h = host();
  if (h) h.onEvent(onHostEvent);
}

/** Runs a command; resolves with its decoded JSON answer, rejects with its error text (a string). */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = host();
  if (!h) throw NO_HOST_TEXT;
  let answer: string;
  try {
    answer = await h.invoke(cmd, JSON.stringify(args));
  } catch (e) {
    throw errorText(e);
  }
  return (answer === "" || answer === undefined ? null : JSON.parse(answer)) as T;
}

/** Listens to one event by its full name; the returned function removes the listener at once. */
export function listen<T = unknown>(name: string, cb: (payload: T) => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const listener = cb as Listener;
  set.add(listener);
  return () => {
    const current = listeners.get(name);
    if (!current) return;
    current.delete(listener);
    if (current.size === 0) listeners.delete(name);
  };
}

/** Called once the page's first listeners are in place: held events are delivered now. */
export function ready(): void {
  if (!held) return;
  const pending = held;
  held = null;
  for (const e of pending) deliver(e.name, e.payload);
}

/** The window this page runs in; anything but "overlay" (or no readable label) is the main window. */
export function windowLabel(): WindowLabel {
  try {
    return host()?.label === "overlay" ? "overlay" : "main";
  } catch {
    return "main";
  }
}

export async function enableLaunchAtLogin(): Promise<void> {
  const h = host();
  if (!h) throw NO_HOST_TEXT;
  try {
    await h.setLaunchAtLogin(true);
  } catch (e) {
    throw errorText(e);
  }
}

export async function disableLaunchAtLogin(): Promise<void> {
  const h = host();
  if (!h) throw NO_HOST_TEXT;
  try {
    await h.setLaunchAtLogin(false);
  } catch (e) {
    throw errorText(e);
  }
}

/** Tells the host which parts of the window the page draws on; a host that does not ask is left alone. */
export function reportDrawnArea(shapes: DrawnShape[]): void {
  const h = host();
  if (!h || typeof h.setDrawnArea !== "function") return;
  try {
    h.setDrawnArea(shapes);
  } catch {
    // the window then keeps its last shape
  }
}
