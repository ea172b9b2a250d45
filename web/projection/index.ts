export * from "./window-manager";
export * from "./monitors";
export { ProjectionView } from "./ProjectionView";
