import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { createElement } from "react";
import { readFileSync } from "node:fs";
import { installFakeNative, flush, type FakeNative } from "../test/fake-native";
import {
  backgroundSrc,
  emit,
  flushTelemetry,
  invoke,
  listen,
  logAction,
  once,
  reportError,
  saveSetting,
  trackEvent,
  useTelemetry,
} from ".";

// The version the build hands the pages comes from the one VERSION file.
const VERSION_FILE = readFileSync(`${__dirname}/../../VERSION`, "utf8").trim();

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative();
});
afterEach(() => {
  delete window.__TESSIVO__;
});

describe("invoke", () => {
  it("passes the command and an empty argument object by default", async () => {
    native.on("get_platform", () => "windows-x86");
    await expect(invoke("get_platform")).resolves.toBe("windows-x86");
    expect(native.calls).toEqual([{ cmd: "get_platform", args: {} }]);
  });

  it.each([
    ["a command's error text", "Erro ao acessar banco: locked", "Erro ao acessar banco: locked"],
    ["an Error object", new Error("falhou"), "falhou"],
    ["a plugin's error object", { code: 3, message: "denied" }, '{"code":3,"message":"denied"}'],
    ["undefined", undefined, "undefined"],
  ])("rejects with a plain string for %s", async (_name, thrown, expected) => {
    native.on("x", () => {
      throw thrown;
    });
    const rejection = await invoke("x").catch((e: unknown) => e);
    expect(rejection).toBe(expected);
  });

  it("rejects with a plain string when the page runs without the shell", async () => {
    delete window.__TESSIVO__;
    const rejection = await invoke("init_database").catch((e: unknown) => e);
    expect(typeof rejection).toBe("string");
    await expect(emit("projection-ready")).rejects.toBeTypeOf("string");
    await expect(listen("x", () => {})).rejects.toBeTypeOf("string");
  });
});

describe("events", () => {
  it("listen delivers the event record until unlistened", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("update_projection", (r) => seen.push(r));
    native.fire("update_projection", { title: "A" });
    await unlisten();
    native.fire("update_projection", { title: "B" });
    expect(seen).toEqual([{ event: "update_projection", id: 1, payload: { title: "A" } }]);
  });

  it("once calls its handler a single time and unregisters first", async () => {
    const handler = vi.fn(() => expect(native.unlisten).toHaveBeenCalledTimes(1));
    await once("projection-closed", handler);
    native.fire("projection-closed", { reason: "hidden" });
    native.fire("projection-closed", { reason: "hidden" });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("emit sends the payload, null when none", async () => {
    await emit("projection-painted", { token: 3 });
    await emit("projection-ready");
    expect(native.emit).toHaveBeenNthCalledWith(1, "projection-painted", { token: 3 });
    expect(native.emit).toHaveBeenNthCalledWith(2, "projection-ready", null);
  });
});

describe("telemetry and action helpers", () => {
  it.each([
    ["no payload", undefined, null],
    ["an empty object", {}, "{}"],
    ["an object", { tab: "songs" }, '{"tab":"songs"}'],
    ["zero", 0, null],
    ["an empty text", "", null],
  ])("trackEvent with %s", async (_name, payload, expected) => {
    trackEvent("sync_triggered", payload);
    expect(native.callsOf("track_event")).toEqual([{ eventType: "sync_triggered", payload: expected }]);
  });

  it.each([
    ["an Error", new Error("boom"), '{"source":"s","message":"boom"}'],
    ["a text", "Erro X", '{"source":"s","message":"Erro X"}'],
    ["an object", { a: 1 }, JSON.stringify({ source: "s", message: '{"a":1}' })],
    ["undefined", undefined, '{"source":"s"}'],
  ])("reportError with %s", (_name, error, expected) => {
    reportError("s", error);
    expect(native.callsOf("track_event")).toEqual([{ eventType: "error", payload: expected }]);
  });

  it("logAction sends details as JSON text, or null", () => {
    logAction("songs_load_more");
    logAction("navigate_tab", { tab: "bible" });
    expect(native.callsOf("log_action")).toEqual([
      { action: "songs_load_more", details: null },
      { action: "navigate_tab", details: '{"tab":"bible"}' },
    ]);
  });

  it("never fail their caller: rejecting commands, a missing shell, cyclic payloads", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    native.on("track_event", () => {
      throw "down";
    });
    native.on("log_action", () => {
      throw "down";
    });
    native.on("flush_telemetry", () => {
      throw "down";
    });
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      expect(() => {
        trackEvent("x", cyclic);
        reportError("s", cyclic);
        logAction("x", cyclic);
        flushTelemetry();
      }).not.toThrow();
      delete window.__TESSIVO__;
      expect(() => {
        trackEvent("x", { a: 1 });
        logAction("x");
        flushTelemetry();
        saveSetting("theme", "dark");
      }).not.toThrow();
      await flush();
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });

  it("saveSetting logs the change at once and reports a failed write", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("save_setting", () => {
      throw "Erro ao salvar setting: disk full";
    });
    saveSetting("songTitleSize", "40");
    expect(native.callsOf("log_action")).toEqual([{ action: "change_setting", details: '{"key":"songTitleSize"}' }]);
    await flush();
    expect(consoleError).toHaveBeenCalledWith("Erro ao salvar setting songTitleSize:", "Erro ao salvar setting: disk full");
    expect(native.callsOf("track_event")).toEqual([
      { eventType: "error", payload: '{"source":"store.saveSetting","message":"Erro ao salvar setting: disk full"}' },
    ]);
  });
});

describe("useTelemetry", () => {
  function Shell() {
    useTelemetry();
    return null;
  }

  it("sends app_opened once per page load and flushes on every online event while mounted", () => {
    const first = render(createElement(Shell));
    first.unmount();
    const second = render(createElement(Shell));
    expect(native.callsOf("track_event")).toEqual([{ eventType: "app_opened", payload: JSON.stringify({ app_version: VERSION_FILE }) }]);
    window.dispatchEvent(new Event("online"));
    window.dispatchEvent(new Event("online"));
    expect(native.callsOf("flush_telemetry")).toHaveLength(2);
    second.unmount();
    window.dispatchEvent(new Event("online"));
    expect(native.callsOf("flush_telemetry")).toHaveLength(2);
  });
});

describe("backgroundSrc", () => {
  it.each([
    ["/backgrounds/bg-song.png", "/backgrounds/bg-song.png"],
    ["/home/op/.local/share/tessivo/backgrounds/a b.png", "tessivo-file://localhost/home/op/.local/share/tessivo/backgrounds/a%20b.png"],
    ["", ""],
  ])("%s", (value, expected) => {
    expect(backgroundSrc(value)).toBe(expected);
  });
});
