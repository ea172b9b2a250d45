import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter, Route, Routes } from "react-router-dom";
import "./index.css";
import { MainApp } from "./shell/MainApp";
import { ThemeSync } from "./shell/theme";
import { ProjectionView } from "./projection/ProjectionView";
import { ErrorBoundary } from "./shell/ErrorBoundary";

// The static splash of the document goes as soon as the script runs, in both windows.
document.getElementById("splash-screen")?.remove();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary>
      <HashRouter>
        <ThemeSync />
        <Routes>
          <Route path="/" element={<MainApp />} />
          <Route path="/projection" element={<ProjectionView />} />
        </Routes>
      </HashRouter>
    </ErrorBoundary>
  </StrictMode>,
);
