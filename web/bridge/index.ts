export * from "./native";
export * from "./telemetry";
export * from "./version";
