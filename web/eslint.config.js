// Lint of the pages: JavaScript's and TypeScript's recommended rules and React's rules of hooks.
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    rules: {
      // The plugin's other rules judge code for React Compiler, which these pages do not use: they flag
      // the latest-value refs the live path reads, and moving those writes out of render changes when a key sees a pick.
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Unused names are TypeScript's to report (noUnusedLocals), with its own exceptions.
      "@typescript-eslint/no-unused-vars": "off",
    },
  },
  {
    // The bridge's page script runs as it is, in every page, before the page's own modules.
    files: ["bridge/page-script.js"],
    extends: [js.configs.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      globals: { ...globals.browser, __LABEL__: "readonly", __KEY__: "readonly", __TRACE__: "readonly", __MEDIA__: "readonly" },
    },
  },
);
