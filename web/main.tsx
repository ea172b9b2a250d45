import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter, Route, Routes } from "react-router-dom";
import "./index.css";
import { ConsolePlaceholder } from "./shell/ConsolePlaceholder";
import { ProjectionView } from "./projection/ProjectionView";

// The static splash of the document goes as soon as the script runs, in both windows.
document.getElementById("splash-screen")?.remove();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HashRouter>
      <Routes>
        <Route path="/" element={<ConsolePlaceholder />} />
        <Route path="/projection" element={<ProjectionView />} />
      </Routes>
    </HashRouter>
  </StrictMode>,
);
