import { describe, expect, it } from "vitest";
import { amountValue, defaultAmount, isDecimalNumber, recurrenceLabel } from "./rules";

describe("task rules", () => {
  it.each([
    [2, "Bimestral"],
    [3, "Trimestral"],
    [6, "Semestral"],
    [12, "Annual"],
    [4, "Every 4m"],
  ])("interval %d is labelled %s", (interval, label) => {
    expect(recurrenceLabel(interval)).toBe(label);
  });

  it.each([
    ["12.50", true],
    ["0", true],
    [".5", true],
    ["1e3", true],
    ["12,5", false],
    ["", false],
    ["12 ", false],
    ["abc", false],
    ["Infinity", false],
  ])("%j is a decimal number: %s", (text, expected) => {
    expect(isDecimalNumber(text)).toBe(expected);
  });

  it("reads unreadable amounts as 0", () => {
    expect(amountValue("12.50")).toBe(12.5);
    expect(amountValue("12,50")).toBe(0);
    expect(amountValue("")).toBe(0);
  });

  it("takes the default amount only from a text member of a metadata object", () => {
    expect(defaultAmount({ metadata: { amount: "9.99" } })).toBe("9.99");
    expect(defaultAmount({ metadata: { amount: 9.99 } })).toBe("");
    expect(defaultAmount({ metadata: ["9.99"] })).toBe("");
    expect(defaultAmount({ metadata: null })).toBe("");
  });
});
