// The clock screen's own rules: switching between clock and countdown, and editing the countdown's fields.
import { useClockStore } from "../../stores";
import { dropClockProjection, type ClockMode } from "../../projection/clock";
import { normalizeDuration } from "../../projection/clock-time";

export type TimerField = "hours" | "minutes" | "seconds";

export function setClockMode(mode: ClockMode): void {
  if (useClockStore.getState().clockProjectionMode === mode) return;
  dropClockProjection();
  typedField = null;
  useClockStore.setState({
    clockProjectionMode: mode,
    timerHours: 0,
    timerMinutes: 0,
    timerSeconds: 0,
    timerRunning: false,
    timerPaused: false,
    timerFinished: false,
  });
}

const FIELD_KEYS = { hours: "timerHours", minutes: "timerMinutes", seconds: "timerSeconds" } as const;

// The field being typed in holds its number as typed: carrying it key by key would turn a 60 on
// the way to 600 into an hour. It is carried when the field is left, on Enter and on start.
let typedField: TimerField | null = null;

export function typeTimerField(field: TimerField, value: number): void {
  if (useClockStore.getState().timerRunning || !Number.isFinite(value)) return;
  typedField = field;
  useClockStore.setState({ [FIELD_KEYS[field]]: value, timerFinished: false });
}

export function commitTypedTimerField(): void {
  const field = typedField;
  typedField = null;
  if (field) setTimerField(field, useClockStore.getState()[FIELD_KEYS[field]]);
}

export function setTimerField(field: TimerField, value: number): void {
  const c = useClockStore.getState();
  if (c.timerRunning || !Number.isFinite(value)) return;
  const v = Math.max(0, value);
  if (field === "hours") {
    useClockStore.setState({ timerHours: v, timerFinished: false });
  } else if (field === "minutes") {
    const n = normalizeDuration(0, v, 0);
    useClockStore.setState({ timerHours: c.timerHours + n.hours, timerMinutes: n.minutes, timerFinished: false });
  } else {
    // The carried minutes are not carried again, so they may pass 59.
    const n = normalizeDuration(0, 0, v);
    useClockStore.setState({
      timerHours: c.timerHours + n.hours,
      timerMinutes: c.timerMinutes + n.minutes,
      timerSeconds: n.seconds,
      timerFinished: false,
    });
  }
}

export function incrementTimerField(field: TimerField): void {
  // An arrow acts on press, before the field it takes the focus from is left.
  commitTypedTimerField();
  const c = useClockStore.getState();
  if (c.timerRunning) return;
  let { timerHours: h, timerMinutes: m, timerSeconds: s } = c;
  if (field === "hours") h += 1;
  else if (field === "minutes") {
    if (m === 59) [m, h] = [0, h + 1];
    else m += 1;
  } else if (s >= 59) {
    s = 0;
    if (m === 59) [m, h] = [0, h + 1];
    else m += 1;
  } else s += 1;
  useClockStore.setState({ timerHours: h, timerMinutes: m, timerSeconds: s, timerFinished: false });
}

/** One down, never below 0 and never borrowing from the next field. */
export function decrementTimerField(field: TimerField): void {
  commitTypedTimerField();
  const c = useClockStore.getState();
  if (c.timerRunning) return;
  if (field === "hours") useClockStore.setState({ timerHours: Math.max(0, c.timerHours - 1), timerFinished: false });
  else if (field === "minutes") useClockStore.setState({ timerMinutes: Math.max(0, c.timerMinutes - 1), timerFinished: false });
  else useClockStore.setState({ timerSeconds: Math.max(0, c.timerSeconds - 1), timerFinished: false });
}
