export * from "./native";
export * from "./telemetry";
