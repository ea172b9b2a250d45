import { useEffect } from "react";
import { useSettingsStore } from "../stores";

/** Keeps the class "dark" on the document element in step with the theme setting. */
export function useThemeClass(): string {
  const theme = useSettingsStore((s) => s.theme);
  useEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
  }, [theme]);
  return theme;
}

/** Mounted once at the page's root, so both windows follow the theme. */
export function ThemeSync() {
  useThemeClass();
  return null;
}
