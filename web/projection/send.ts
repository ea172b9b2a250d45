// One send to the wall, whatever it carries: numbered, then the window, then the post. A failure
// is logged and reported, and unless a later send went out the console stops saying it is live.
import { reportError } from "../bridge";
import { beginProjectionSend, projectionSendFailed, projectionSendRefused } from "./notice";

/**
 * "posted": the window took it. "dropped": no longer wanted once the window was there, or its
 * failure no longer counts. "refused": the native side refused the post and the wall is unchanged.
 * "failed": it did not reach the wall, and the live state is off. "overtaken": it failed, but a later
 * send went out.
 */
export type SendOutcome = "posted" | "dropped" | "refused" | "failed" | "overtaken";

export interface ProjectionSend {
  /** The monitor of a window already in place (posted in this same task), or its preparation. */
  window: () => string | Promise<string>;
  post: (monitor: string) => Promise<unknown>;
  /** False once the send belongs to something stopped meanwhile: it is not posted. */
  wanted?: () => boolean;
  /** False once a failure of this send should no longer end the live state. */
  counts?: () => boolean;
  /** Given, a failed post is a refusal; answers the reason the operator reads. */
  refusal?: (error: unknown) => string;
  /**
   * The prepared window's blank: nothing the operator sees changes with it, so it takes no number (a
   * start in flight stays the latest send) and its failure or refusal is only logged and reported.
   */
  prepares?: boolean;
  /** The console's words before the error, and the source the report names. */
  log: string;
  source: string;
}

export async function sendToProjection(send: ProjectionSend): Promise<SendOutcome> {
  const mine = send.prepares ? null : beginProjectionSend();
  let used: string;
  try {
    const ready = send.window();
    used = typeof ready === "string" ? ready : await ready;
  } catch (error) {
    return failed(send, mine, error);
  }
  if (send.wanted && !send.wanted()) return "dropped";
  try {
    await send.post(used);
  } catch (error) {
    if (!send.refusal || mine === null) return failed(send, mine, error);
    report(send, error);
    projectionSendRefused(mine, send.refusal(error));
    return "refused";
  }
  return "posted";
}

function report(send: ProjectionSend, error: unknown) {
  console.error(send.log, error);
  reportError(send.source, error);
}

function failed(send: ProjectionSend, mine: number | null, error: unknown): SendOutcome {
  report(send, error);
  if (mine === null || (send.counts && !send.counts())) return "dropped";
  return projectionSendFailed(mine, error) ? "failed" : "overtaken";
}
