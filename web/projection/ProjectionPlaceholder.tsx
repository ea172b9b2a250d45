import { ProjectionView } from "./ProjectionView";

// The route "/projection" of the page document.
export function ProjectionPlaceholder() {
  return <ProjectionView />;
}
