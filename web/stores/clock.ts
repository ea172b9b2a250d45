import { create } from "zustand";

export interface TimerInitial {
  hours: number;
  minutes: number;
  seconds: number;
}

export interface ClockState {
  isProjectingClock: boolean;
  clockProjectionMode: "clock" | "timer";
  timerHours: number;
  timerMinutes: number;
  timerSeconds: number;
  timerRunning: boolean;
  timerPaused: boolean;
  timerFinished: boolean;
  timerInitial: TimerInitial;
  setIsProjectingClock: (value: boolean) => void;
  setClockProjectionMode: (value: "clock" | "timer") => void;
  setTimerHours: (value: number) => void;
  setTimerMinutes: (value: number) => void;
  setTimerSeconds: (value: number) => void;
  setTimerRunning: (value: boolean) => void;
  setTimerPaused: (value: boolean) => void;
  setTimerFinished: (value: boolean) => void;
  setTimerInitial: (value: TimerInitial) => void;
}

// Nothing here is persisted.
export const useClockStore = create<ClockState>()((set) => ({
  isProjectingClock: false,
  clockProjectionMode: "clock",
  timerHours: 0,
  timerMinutes: 0,
  timerSeconds: 0,
  timerRunning: false,
  timerPaused: false,
  timerFinished: false,
  timerInitial: { hours: 0, minutes: 0, seconds: 0 },
  setIsProjectingClock: (isProjectingClock) => set({ isProjectingClock }),
  setClockProjectionMode: (clockProjectionMode) => set({ clockProjectionMode }),
  setTimerHours: (timerHours) => set({ timerHours }),
  setTimerMinutes: (timerMinutes) => set({ timerMinutes }),
  setTimerSeconds: (timerSeconds) => set({ timerSeconds }),
  setTimerRunning: (timerRunning) => set({ timerRunning }),
  setTimerPaused: (timerPaused) => set({ timerPaused }),
  setTimerFinished: (timerFinished) => set({ timerFinished }),
  setTimerInitial: (timerInitial) => set({ timerInitial }),
}));
