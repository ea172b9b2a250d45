// The maker's hosts that the pages link to, fixed when the program is built: CMake passes its
// TESSIVO_SITE_BASE and TESSIVO_RELEASES_PREFIX settings to the page build. The defaults match
// CMake's placeholders, for a page build run by hand.
const env = import.meta.env as Record<string, string | undefined>;

function setting(value: string | undefined, fallback: string): string {
  return value && value.trim() !== "" ? value.trim() : fallback;
}

/** The web site's scheme and host, without a trailing slash. */
export const SITE_BASE = setting(env.VITE_TESSIVO_SITE_BASE, "https://zorvane.example").replace(/\/+$/, "");

/** Every update download begins with it; it ends with a slash, as the native check expects. */
export const RELEASES_PREFIX = setting(env.VITE_TESSIVO_RELEASES_PREFIX, "https://releases.zorvane.example/").replace(/\/*$/, "/");
