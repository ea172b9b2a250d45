import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

afterEach(cleanup);
import { formatRelativeSync } from "./format-relative-sync";
import { ColorPicker } from "./ColorPicker";
import { filterOptions } from "./SearchableSelect";

describe("formatRelativeSync", () => {
  const now = Date.parse("2026-12-16T12:00:00.000Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [null, "Nunca atualizado"],
    ["", "Nunca atualizado"],
    ["ontem", "Nunca atualizado"],
    [ago(-60), "Nunca atualizado"],
    [ago(0), "há poucos segundos"],
    [ago(59), "há poucos segundos"],
    [ago(60), "há 1 minuto"],
    [ago(119), "há 1 minuto"],
    [ago(59 * 60), "há 59 minutos"],
    [ago(90 * 60), "há 1 hora"],
    [ago(5 * 3600), "há 5 horas"],
    [ago(25 * 3600), "há 1 dia"],
    [ago(72 * 3600), "há 3 dias"],
  ])("%s → %s", (time, words) => {
    expect(formatRelativeSync(time, now)).toBe(words);
  });
});

describe("ColorPicker", () => {
  it("marks a preset chosen ignoring case and stores it as listed", () => {
    const onChange = vi.fn();
    render(<ColorPicker value="#ffd700" onChange={onChange} />);
    const gold = screen.getByLabelText("Selecionar cor #FFD700");
    expect(gold.getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByLabelText("Selecionar cor #FFFFFF").getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(gold);
    expect(onChange).toHaveBeenCalledWith("#FFD700");
  });
});

it("the searchable select keeps the labels that contain the search text", () => {
  const fonts = ["Inter", "Open Sans", "Roboto", "Sans-Serif", "Serif"].map((f) => ({ value: f, label: f }));
  expect(filterOptions(fonts, "sans").map((o) => o.label)).toEqual(["Open Sans", "Sans-Serif"]);
  expect(filterOptions(fonts, "")).toHaveLength(5);
  expect(filterOptions(fonts, "xyz")).toEqual([]);
});
