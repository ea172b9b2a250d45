export * from "./window-manager";
export * from "./useMonitors";
export { ProjectionView } from "./ProjectionView";
