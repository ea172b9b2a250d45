import logo from "../assets/tessivo-logo.svg";
import { APP_VERSION } from "../stores";

// Stands at "/" until the console's own shell takes its place.
export function ConsolePlaceholder() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-background text-foreground">
      <img src={logo} alt="Tessivo" width={90} height={90} />
      <h1 className="text-2xl font-semibold">Tessivo</h1>
      <p className="text-sm text-muted-foreground">v{APP_VERSION}</p>
    </main>
  );
}
