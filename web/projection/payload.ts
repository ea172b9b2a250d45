import type { AreaRect } from "../stores/settings-model";
import type { SLIDE_FIELDS } from "./slide-fields";

// The slide's types, made from the one list of its fields (slide-fields.ts, written from the native list).
type Field = (typeof SLIDE_FIELDS)[number];
interface Kinds {
  text: string;
  number: number;
  flag: boolean;
  area: AreaRect;
  token: number;
}
type ValueOf<F extends Field> = Kinds[F["kind"]];
type Given<P extends Field["presence"]> = Extract<Field, { presence: P }>;

/** The slide record of `update_projection` and `get_current_slide`, keys as the native side writes them; to the page any may be missing or null. */
export type SlidePayload = { [F in Field as F["payload"]]?: ValueOf<F> | null };

/** The slide's arguments of `project_slide` (and of each `prepare_slides` entry), keys as the native side reads them. */
export type SlideArgs = { [F in Given<"required"> as F["argument"]]: ValueOf<F> } & {
  [F in Given<"optional"> as F["argument"]]?: ValueOf<F> | null;
};

/** `project_slide`'s arguments: the monitor, then the slide's. */
export type ProjectSlideArgs = { monitor: string } & SlideArgs;

export const EMPTY_PAYLOAD: SlidePayload = { title: "", content: "", background: null, item_type: "empty" };
