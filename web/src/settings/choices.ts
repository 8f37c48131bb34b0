// What the preference fields offer, value → label.
import type { Settings } from "../api/types";

export type Choice = readonly [value: string, label: string];

export const CURRENCY_GROUPS: readonly { label: string; choices: readonly Choice[] }[] = [
  {
    label: "Common",
    choices: [
      ["$", "US Dollar ($)"],
      ["€", "Euro (€)"],
      ["£", "Pound (£)"],
      ["¥", "Yen / Yuan (¥)"],
    ],
  },
  {
    label: "Other",
    choices: [
      ["Fr", "Franc (Fr)"],
      ["C$", "Canadian Dollar (C$)"],
      ["A$", "Australian Dollar (A$)"],
      ["R$", "Real (R$)"],
      ["₹", "Rupee (₹)"],
      ["₩", "Won (₩)"],
    ],
  },
];

const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

/** The select fields after Currency, in form order. */
export const SELECT_FIELDS: readonly { key: Exclude<keyof Settings, "currency">; label: string; choices: readonly Choice[] }[] = [
  {
    key: "date_format",
    label: "Month display",
    choices: [
      ["long", "April 2026"],
      ["short", "Apr 2026"],
      ["numeric", "04/2026"],
      ["iso", "2026-04"],
    ],
  },
  {
    key: "color_mode",
    label: "Appearance",
    choices: [
      ["system", "System default"],
      ["light", "Light"],
      ["dark", "Dark"],
    ],
  },
  {
    key: "task_sort",
    label: "Task order",
    choices: [
      ["type", "By type"],
      ["name", "Alphabetical"],
      ["default", "Creation order"],
    ],
  },
  {
    key: "completed_last",
    label: "Completed tasks",
    choices: [
      ["false", "Mixed in (default)"],
      ["true", "Completed at bottom"],
    ],
  },
  {
    key: "fiscal_year_start",
    label: "Fiscal year starts",
    choices: MONTHS.map((name, i) => [String(i + 1), name] as const),
  },
  {
    key: "number_format",
    label: "Number format",
    choices: [
      ["en", "1,234.56"],
      ["eu", "1.234,56"],
    ],
  },
];

/** Whether the symbol is one of the offered currencies; another stored symbol is offered as it is. */
export function offersCurrency(symbol: string): boolean {
  return CURRENCY_GROUPS.some((group) => group.choices.some(([value]) => value === symbol));
}
