import { useEffect } from "react";
import logo from "../assets/tessivo-logo.svg";

export const SPLASH_FADE_MS = 500;

export interface SplashScreenProps {
  progress: number;
  onComplete: () => void;
}

export function SplashScreen({ progress, onComplete }: SplashScreenProps) {
  const fading = progress >= 100;
  useEffect(() => {
    if (!fading) return;
    const timer = setTimeout(onComplete, SPLASH_FADE_MS);
    return () => clearTimeout(timer);
  }, [fading, progress, onComplete]);

  return (
    <div
      className={`splash-screen${fading ? " splash-fade-out" : ""}`}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 9999,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        background: "#060810",
        fontFamily: "Inter, system-ui, sans-serif",
        pointerEvents: fading ? "none" : undefined,
      }}
    >
      <img src={logo} alt="Tessivo" width={180} height={180} style={{ width: 180, height: 180, marginBottom: 24 }} />
      <div style={{ color: "rgba(255, 255, 255, 0.6)", fontSize: 14, fontWeight: 500, letterSpacing: "0.5px", marginBottom: 24 }}>Carregando...</div>
      <div
        className="splash-progress-track"
        role="progressbar"
        aria-valuenow={progress}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-label="Carregando app"
        style={{ width: 220, height: 4, borderRadius: 2, background: "rgba(255, 255, 255, 0.08)", overflow: "hidden" }}
      >
        <div
          className="splash-progress-bar"
          style={{
            width: `${progress}%`,
            height: "100%",
            borderRadius: 2,
            background: "linear-gradient(90deg, #3b82f6, #60a5fa)",
            transition: "width 0.4s ease",
          }}
        />
      </div>
    </div>
  );
}
