import type { AreaRect } from "../stores/settings-model";

/** The slide record of `update_projection` and `get_current_slide`, keys as the native side writes them. */
export interface SlidePayload {
  title?: string | null;
  content?: string | null;
  background?: string | null;
  item_type?: string | null;
  title_color?: string | null;
  lyrics_color?: string | null;
  title_font?: string | null;
  title_size?: number | null;
  title_weight?: string | null;
  lyrics_font?: string | null;
  lyrics_size?: number | null;
  lyrics_weight?: string | null;
  projection_mode?: string | null;
  image_path?: string | null;
  is_image?: boolean | null;
  is_finished?: boolean | null;
  clock_bg_color?: string | null;
  clock_background?: string | null;
  clock_position?: string | null;
  title_area?: AreaRect | null;
  content_area?: AreaRect | null;
  lyrics_area?: AreaRect | null;
  bible_title_area?: AreaRect | null;
  bible_content_area?: AreaRect | null;
  token?: number | null;
}

export const EMPTY_PAYLOAD: SlidePayload = { title: "", content: "", background: null, item_type: "empty" };
