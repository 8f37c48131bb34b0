import { describe, expect, it } from "vitest";
import { formatMoney } from "./money";
import { addMonths, currentMonth, monthLabel, pickerLabel } from "./month";

describe("formatMoney", () => {
  it.each([
    ["€", "eu", 1234.56, 2, "€1.234,56"],
    ["$", "en", 1234.56, 2, "$1,234.56"],
    ["€", "en", 0, 2, "€0.00"],
    ["€", "eu", 1234567.891, 2, "€1.234.567,89"],
    ["CHF ", "en", 5, 2, "CHF 5.00"],
    ["$", "en", 1234.5, 0, "$1,235"],
    ["€", "eu", 999.999, 2, "€1.000,00"],
  ] as const)("%s %s %d with %d decimals → %s", (currency, format, value, decimals, expected) => {
    expect(formatMoney(value, currency, format, decimals)).toBe(expected);
  });
});

describe("monthLabel", () => {
  it.each([
    ["long", "April 2026"],
    ["short", "Apr 2026"],
    ["numeric", "04/2026"],
    ["iso", "2026-04"],
  ] as const)("%s → %s", (format, expected) => {
    expect(monthLabel("2026-04", format, "en-US")).toBe(expected);
  });

  it("follows the locale for the named formats only", () => {
    expect(monthLabel("2026-03", "long", "de-DE")).toBe("März 2026");
    expect(monthLabel("2026-03", "numeric", "de-DE")).toBe("03/2026");
  });

  it("the picker always writes English abbreviations", () => {
    expect(pickerLabel("2025-12")).toBe("Dec 2025");
    expect(pickerLabel("2025-01")).toBe("Jan 2025");
  });
});

describe("month arithmetic", () => {
  it.each([
    ["2025-01", -1, "2024-12"],
    ["2024-12", 1, "2025-01"],
    ["2025-03", 0, "2025-03"],
    ["2025-03", 13, "2026-04"],
    ["2025-03", -27, "2022-12"],
    ["0001-01", -1, "0000-12"],
  ])("%s %+d → %s", (start, delta, expected) => {
    expect(addMonths(start, delta)).toBe(expected);
  });

  it("refuses a text that is not a month", () => {
    expect(() => addMonths("2025-13", 1)).toThrow(RangeError);
  });

  it("takes the current month from the local clock", () => {
    expect(currentMonth(new Date(2026, 0, 31, 23, 59))).toBe("2026-01");
    expect(currentMonth(new Date(2026, 11, 1))).toBe("2026-12");
  });
});
