import type { Settings } from "../api/types";

/** The same defaults the server fills in for keys a user never saved. */
export const DEFAULT_SETTINGS: Settings = {
  currency: "€",
  date_format: "long",
  color_mode: "system",
  task_sort: "type",
  completed_last: "false",
  fiscal_year_start: "1",
  number_format: "en",
};

/** The seven known keys of a settings reply, defaults where one is missing. */
export function knownSettings(reply: Partial<Settings>): Settings {
  const result = { ...DEFAULT_SETTINGS };
  for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof Settings)[]) {
    const value = reply[key];
    if (typeof value === "string" && value !== "") (result as Record<string, string>)[key] = value;
  }
  return result;
}
