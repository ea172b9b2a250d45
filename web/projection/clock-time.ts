// Time arithmetic and texts of the clock and the countdown.

export interface Duration {
  hours: number;
  minutes: number;
  seconds: number;
}

const two = (n: number) => String(n).padStart(2, "0");

/** A duration as "mm:ss", or "hh:mm:ss" once there are hours. */
export function formatClockTime(hours: number, minutes: number, seconds: number): string {
  return hours > 0 ? `${two(hours)}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

/** The computer's local time of day on the 24-hour clock, always with hours. */
export function formatTimeOfDay(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

/** Carries seconds into minutes and minutes into hours. */
export function normalizeDuration(hours: number, minutes: number, seconds: number): Duration {
  const carriedMinutes = minutes + Math.floor(seconds / 60);
  return {
    hours: hours + Math.floor(carriedMinutes / 60),
    minutes: carriedMinutes % 60,
    seconds: seconds % 60,
  };
}

/** One second less, borrowing from minutes and hours; zero stays zero. */
export function countDownOneSecond({ hours, minutes, seconds }: Duration): Duration {
  if (hours === 0 && minutes === 0 && seconds === 0) return { hours, minutes, seconds };
  seconds -= 1;
  if (seconds < 0) {
    seconds = 59;
    minutes -= 1;
  }
  if (minutes < 0) {
    minutes = 59;
    hours -= 1;
  }
  return { hours, minutes, seconds };
}

export const isZero = (d: Duration) => d.hours === 0 && d.minutes === 0 && d.seconds === 0;
