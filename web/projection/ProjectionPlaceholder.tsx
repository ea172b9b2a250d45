// Stands at "/projection" until the projection view takes its place: a black screen.
export function ProjectionPlaceholder() {
  return <div className="h-screen w-screen overflow-hidden bg-black" />;
}
