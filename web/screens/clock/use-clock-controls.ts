import { useShallow } from "zustand/react/shallow";
import { useClockStore } from "../../stores";
import { pauseTimer, restartTimer, resumeTimer, startClockProjection, startTimer, stopClockProjection } from "../../projection/clock";
import { commitTypedTimerField, decrementTimerField, incrementTimerField, setClockMode, typeTimerField } from "./controller";

const actions = {
  setMode: setClockMode,
  increment: incrementTimerField,
  decrement: decrementTimerField,
  typeField: typeTimerField,
  commitTyped: commitTypedTimerField,
  start: () => {
    commitTypedTimerField();
    const c = useClockStore.getState();
    startTimer(c.timerHours, c.timerMinutes, c.timerSeconds);
  },
  pause: pauseTimer,
  resume: resumeTimer,
  reset: restartTimer,
  startClockProjection,
  stopProjection: stopClockProjection,
};

export type ClockControls = ReturnType<typeof useClockControls>;

/** The clock store's fields, kept current, and the controller's actions. */
export function useClockControls() {
  const fields = useClockStore(
    useShallow((s) => ({
      mode: s.clockProjectionMode,
      hours: s.timerHours,
      minutes: s.timerMinutes,
      seconds: s.timerSeconds,
      isRunning: s.timerRunning,
      isPaused: s.timerPaused,
      isFinished: s.timerFinished,
      isProjectingClock: s.isProjectingClock,
    })),
  );
  return { ...fields, ...actions };
}
