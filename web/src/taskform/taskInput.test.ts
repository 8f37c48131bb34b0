import { describe, expect, it } from "vitest";
import { checkTaskFields, EMPTY_FIELDS } from "./taskInput";

describe("checkTaskFields", () => {
  it("sends nothing for a blank title", () => {
    expect(checkTaskFields({ ...EMPTY_FIELDS, title: "   " })).toEqual({ kind: "blank" });
  });

  it("trims and sends the amount only for monetary types", () => {
    const fields = { ...EMPTY_FIELDS, title: " Rent ", description: " flat ", type: "payment" as const, amount: " 950.00 " };
    expect(checkTaskFields(fields)).toEqual({
      kind: "ok",
      input: {
        title: "Rent",
        description: "flat",
        type: "payment",
        metadata: { amount: "950.00" },
        start_date: "",
        end_date: "",
        interval: 1,
      },
    });
    const reminder = checkTaskFields({ ...fields, type: "reminder", amount: "oops" });
    expect(reminder.kind === "ok" && reminder.input.metadata).toEqual({});
  });

  it.each([
    [{ type: "bill" as const, amount: "12,5" }, "amount", "Amount must be a number"],
    [{ startDate: "2025-06", endDate: "2025-05" }, "dates", "Start date must be on or before end date"],
  ])("refuses %j", (change, field, message) => {
    expect(checkTaskFields({ ...EMPTY_FIELDS, title: "T", ...change })).toEqual({ kind: "invalid", field, message });
  });

  it("accepts one month as start and end, and open ranges", () => {
    for (const [startDate, endDate] of [["2025-05", "2025-05"], ["2025-05", ""], ["", "2025-01"]]) {
      expect(checkTaskFields({ ...EMPTY_FIELDS, title: "T", startDate, endDate }).kind).toBe("ok");
    }
  });
});
