// The pages' layers, lowest first: a module imports only from its own layer or a lower one, and a
// screen never from another screen. DEVELOPERS.md says what each layer holds.
const LAYERS = ["bridge", "slides", "stores", "services", "projection", "components", "live", "screens", "shell"];

// Tests and their helpers sit above what they test and may import any layer.
const TESTS = "(\\.test\\.tsx?$|^test/)";

const climbs = LAYERS.slice(0, -1).map((layer, i) => ({
  name: `${layer}-imports-no-higher-layer`,
  severity: "error",
  from: { path: `^${layer}/`, pathNot: TESTS },
  to: { path: `^(${LAYERS.slice(i + 1).join("|")})/` },
}));

module.exports = {
  forbidden: [
    {
      name: "no-circle",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    ...climbs,
    {
      name: "screen-imports-no-other-screen",
      severity: "error",
      from: { path: "^screens/([^/]+)/", pathNot: TESTS },
      to: { path: "^screens/", pathNot: "^screens/$1/" },
    },
    {
      name: "program-imports-no-test-helper",
      severity: "error",
      from: { pathNot: TESTS },
      to: { path: "^test/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^(node_modules|dist)/" },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".json"] },
  },
};
