import { afterEach, expect, it, vi } from "vitest";

afterEach(() => {
  vi.unstubAllEnvs();
  vi.resetModules();
});

// The links follow the build's settings; the native download check uses the same releases prefix.
it.each([
  ["https://site.test", "https://dl.test/"],
  ["https://site.test/", "https://dl.test"],
])("site %j and releases %j from the build give the song page, manual page and downloads", async (site, releases) => {
  vi.stubEnv("VITE_TESSIVO_SITE_BASE", site);
  vi.stubEnv("VITE_TESSIVO_RELEASES_PREFIX", releases);
  const { songPageUrl, SONG_SITE_ORIGIN } = await import("../live/preview");
  const update = await import("../services/update-controller");
  expect(songPageUrl("a b/1")).toBe("https://site.test/louvores/a%20b%2F1");
  expect(SONG_SITE_ORIGIN).toBe("https://site.test");
  expect(update.MANUAL_UPDATE_URL).toBe("https://site.test/projecao-app");
  expect(update.WINDOWS_UPDATE_URL).toBe("https://dl.test/download/Tessivo-Windows-update.exe");
  expect(update.WINDOWS_UPDATE_SIGNATURE_URL).toBe("https://dl.test/download/Tessivo-Windows-update.exe.sig");
  expect(update.MAC_UPDATE_URL).toBe("https://dl.test/download/Tessivo-macOS.dmg");
});

it("a page build without the settings links to the same placeholders as CMake's defaults", async () => {
  vi.stubEnv("VITE_TESSIVO_SITE_BASE", "");
  const { SITE_BASE, RELEASES_PREFIX } = await import("../bridge/site-links");
  expect(SITE_BASE).toBe("https://zorvane.example");
  expect(RELEASES_PREFIX).toBe("https://releases.zorvane.example/");
});
