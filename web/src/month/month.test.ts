import { describe, expect, it } from "vitest";
import { mapFromList } from "./completionState";
import { completion, task } from "./fixtures";
import { orderTasks } from "./ordering";
import { summarizeMonth } from "./summary";

const titles = (list: { title: string }[]) => list.map((t) => t.title);

describe("orderTasks", () => {
  // Server order: oldest first.
  const tasks = [
    task(1, "Water bill", "bill"),
    task(2, "Rent", "payment"),
    task(3, "Call mum", "reminder"),
    task(4, "Netflix", "subscription"),
    task(5, "Notes"),
    task(6, "Gym", "payment"),
  ];
  const none = new Map();

  it("by type: payment, subscription, bill, reminder, untyped; ties by title", () => {
    const ordered = orderTasks(tasks, none, { task_sort: "type", completed_last: "false" });
    expect(titles(ordered)).toEqual(["Gym", "Rent", "Netflix", "Water bill", "Call mum", "Notes"]);
  });

  it("by name whatever the type", () => {
    const ordered = orderTasks(tasks, none, { task_sort: "name", completed_last: "false" });
    expect(titles(ordered)).toEqual(["Call mum", "Gym", "Netflix", "Notes", "Rent", "Water bill"]);
  });

  it("default keeps the server's order and does not touch the input", () => {
    const input = [...tasks];
    expect(orderTasks(input, none, { task_sort: "default", completed_last: "false" })).toEqual(tasks);
    expect(input).toEqual(tasks);
  });

  it("completed_last moves done and skipped tasks down, keeping the sort within each part", () => {
    const map = mapFromList([completion(6), completion(4, { skipped: true })]);
    const ordered = orderTasks(tasks, map, { task_sort: "type", completed_last: "true" });
    expect(titles(ordered)).toEqual(["Rent", "Water bill", "Call mum", "Notes", "Gym", "Netflix"]);
    const unchanged = orderTasks(tasks, map, { task_sort: "type", completed_last: "false" });
    expect(titles(unchanged)[0]).toBe("Gym");
  });

  it("is stable for equal keys", () => {
    const twins = [task(1, "Same", "bill"), task(2, "Same", "bill"), task(3, "Same", "bill")];
    const ordered = orderTasks(twins, none, { task_sort: "type", completed_last: "true" });
    expect(ordered.map((t) => t.id)).toEqual([1, 2, 3]);
  });
});

describe("summarizeMonth", () => {
  it("keeps skipped defaults in due and counts done at the default amount", () => {
    const tasks = [task(1, "A", "bill", "10"), task(2, "B", "payment", "5")];
    const map = mapFromList([completion(1), completion(2, { skipped: true })]);
    expect(summarizeMonth(tasks, map)).toEqual({
      done: 1,
      total: 2,
      hasMoney: true,
      due: 15,
      paid: 10,
      settled: false,
    });
  });

  it("pays a done task's own amount over its default and counts unreadable amounts 0", () => {
    const tasks = [task(1, "A", "bill", "10"), task(2, "B", "subscription", "abc"), task(3, "C", "reminder", "99")];
    const map = mapFromList([completion(1, { amount: "12.5" }), completion(2, { amount: "3" }), completion(3)]);
    const summary = summarizeMonth(tasks, map);
    expect(summary).toMatchObject({ done: 3, total: 3, due: 10, paid: 15.5, settled: true });
  });

  it("settles decimal sums that binary arithmetic gets slightly wrong", () => {
    // 0.1 + 0.2 is 0.30000000000000004 in binary floating point.
    const tasks = [task(1, "A", "bill", "0.1"), task(2, "B", "bill", "0.2")];
    const summary = summarizeMonth(tasks, mapFromList([completion(1, { amount: "0.3" })]));
    expect(summary).toMatchObject({ due: 0.3, paid: 0.3, settled: true });
  });

  it("is not settled with nothing due, and has no money line without monetary tasks", () => {
    expect(summarizeMonth([task(1, "A", "bill")], mapFromList([completion(1)])).settled).toBe(false);
    expect(summarizeMonth([task(1, "A", "reminder", "5")], new Map()).hasMoney).toBe(false);
    expect(summarizeMonth([], new Map())).toMatchObject({ done: 0, total: 0, hasMoney: false });
  });
});
