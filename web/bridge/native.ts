// The one path from the pages to the native side: the object the shell injects into every
// page before its scripts run. Every failure leaves this module as a plain string.

export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface TessivoNative {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (record: EventRecord) => void): Promise<number>;
  unlisten(event: string, id: number): unknown;
  emit(event: string, payload: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  convertMediaSrc(path: string): string;
  label: string;
}

declare global {
  interface Window {
    __TESSIVO__?: TessivoNative;
  }
}

export type UnlistenFn = () => Promise<void>;

export const NATIVE_MISSING = "Ponte com o programa indisponível";

// The text of any failure value: commands already reject with their text; anything else
// (a thrown Error, a plugin's object) is turned into one so callers handle a single shape.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // fall through to the generic form
  }
  return String(error);
}

function native(): TessivoNative {
  const bridge = typeof window === "undefined" ? undefined : window.__TESSIVO__;
  if (!bridge) throw NATIVE_MISSING;
  return bridge;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await native().invoke(cmd, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

export async function listen<T = unknown>(event: string, handler: (record: EventRecord<T>) => void): Promise<UnlistenFn> {
  let bridge: TessivoNative;
  let id: number;
  try {
    bridge = native();
    id = await bridge.listen(event, handler as (record: EventRecord) => void);
  } catch (error) {
    throw errorText(error);
  }
  return async () => {
    try {
      await bridge.unlisten(event, id);
    } catch (error) {
      throw errorText(error);
    }
  };
}

// As listen, but the handler is removed before its first call.
export async function once<T = unknown>(event: string, handler: (record: EventRecord<T>) => void): Promise<UnlistenFn> {
  let fired = false;
  // eslint-disable-next-line prefer-const -- the handler may run before listen answers, and drop must see undefined then
  let unlisten: UnlistenFn | undefined;
  const drop = () => void unlisten?.().catch(() => {});
  unlisten = await listen<T>(event, (record) => {
    if (fired) return;
    fired = true;
    drop();
    handler(record);
  });
  // The event may have come while the registration was still being answered.
  if (fired) drop();
  return async () => {
    if (fired) return;
    fired = true;
    await unlisten?.();
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  try {
    await native().emit(event, payload ?? null);
  } catch (error) {
    throw errorText(error);
  }
}

export function convertFileSrc(path: string): string {
  return native().convertFileSrc(path);
}

// A recording's address for an <audio> element.
export function convertMediaSrc(path: string): string {
  return native().convertMediaSrc(path);
}

export function windowLabel(): string {
  return native().label;
}

// Background values: "/backgrounds/..." names a picture shipped with the pages; any other
// non-empty value is a file of the data folder, reached through the shell's file scheme.
export function backgroundSrc(value: string | null | undefined): string {
  if (!value) return "";
  if (value.startsWith("/backgrounds/")) return value;
  try {
    return convertFileSrc(value);
  } catch {
    return "";
  }
}
