// The shell's window commands over a fake native bridge: one "projection" window at most.
import type { FakeNative } from "./fake-native";
import type { MonitorInfo } from "../projection/window-manager";

export interface FakeShell {
  monitors: MonitorInfo[];
  windows: Set<string>;
  position: { x: number; y: number };
  /** Where the console window ("main") stands, physical pixels. */
  console: { x: number; y: number; width: number; height: number };
  created: Record<string, unknown>[];
  destroyed: number;
  /** Whether a created page reports ready (after 10 ms). */
  pageReports: boolean;
  refuseCreate: string | null;
}

export function monitor(name: string, extra: Partial<MonitorInfo> = {}): MonitorInfo {
  return { name, label: name, width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0, ...extra };
}

export function installFakeShell(native: FakeNative, monitors: MonitorInfo[]): FakeShell {
  const shell: FakeShell = {
    monitors,
    windows: new Set(["main"]),
    position: { x: 0, y: 0 },
    console: { x: 360, y: 140, width: 1200, height: 800 },
    created: [],
    destroyed: 0,
    pageReports: true,
    refuseCreate: null,
  };
  native.on("get_monitors", () => shell.monitors);
  native.on("plugin:window|get_all_windows", () => [...shell.windows]);
  native.on("plugin:webview|create_webview_window", (args) => {
    const options = args.options as Record<string, number | string>;
    if (shell.refuseCreate) throw shell.refuseCreate;
    if (shell.windows.has("projection")) throw "a window with the label `projection` already exists";
    shell.windows.add("projection");
    shell.created.push(options);
    const on = shell.monitors.find((m) => m.position_x / (m.scale_factor || 1) === options.x);
    shell.position = { x: on?.position_x ?? 0, y: on?.position_y ?? 0 };
    if (shell.pageReports) setTimeout(() => native.fire("projection-ready", {}), 10);
    return null;
  });
  native.on("plugin:window|destroy", () => {
    shell.windows.delete("projection");
    shell.destroyed++;
    return null;
  });
  native.on("plugin:window|outer_position", (args) => (args.label === "main" ? { x: shell.console.x, y: shell.console.y } : shell.position));
  native.on("plugin:window|outer_size", (args) => {
    if (args.label !== "main") throw "only the console's size is faked";
    return { width: shell.console.width, height: shell.console.height };
  });
  return shell;
}
