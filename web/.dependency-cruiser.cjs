// The pages' layers, lowest first: a module imports only from its own layer or a lower one, and a
// screen never from another screen. DEVELOPERS.md says what each layer holds.
const LAYERS = ["bridge", "slides", "stores", "services", "projection", "components", "live", "screens", "shell"];

// Tests and their helpers sit above what they test and may import any layer.
const TESTS = "(\\.test\\.tsx?$|^test/)";

// Every folder of the pages is a layer above or one of these: the tests' fakes, the build's plug-ins, and the
// pictures the pages import. A module in any other folder has no place in the order, so it is refused.
const OTHER_FOLDERS = ["test", "tools", "assets"];
const IN_A_FOLDER = "^[^/.@]+/";
const KNOWN_FOLDER = `^(${[...LAYERS, ...OTHER_FOLDERS].join("|")})/`;
const unknownFolder = "folder-in-no-layer";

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
    { name: unknownFolder, severity: "error", from: { path: IN_A_FOLDER, pathNot: KNOWN_FOLDER }, to: {} },
    {
      name: unknownFolder,
      severity: "error",
      from: {},
      to: { path: IN_A_FOLDER, pathNot: KNOWN_FOLDER, couldNotResolve: false, dependencyTypesNot: ["core"] },
    },
    { name: unknownFolder, severity: "error", from: { orphan: true, path: IN_A_FOLDER, pathNot: KNOWN_FOLDER }, to: {} },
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
