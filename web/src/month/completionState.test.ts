import { describe, expect, it } from "vitest";
import type { CompletionMap } from "./completionState";
import {
  blankCompletion,
  mapFromList,
  restore,
  settleSkip,
  settleToggle,
  startSkip,
  startToggle,
  taskState,
} from "./completionState";
import { completion } from "./fixtures";

const M = "2025-03";

describe("optimistic toggle", () => {
  it("an open task is done at once with a blank entry, and the reply keeps it", () => {
    const { map, previous } = startToggle(new Map(), 7, M);
    expect(previous).toBeUndefined();
    expect(map.get(7)).toEqual(blankCompletion(7, M));
    const settled = settleToggle(map, 7, M, true);
    expect(taskState(settled, 7)).toBe("done");
  });

  it("a done task is open at once; a refusal brings its entry back unchanged", () => {
    const done = completion(7, { amount: "12", note: "paid", receipt_file: "r.pdf" });
    const before: CompletionMap = mapFromList([done]);
    const { map, previous } = startToggle(before, 7, M);
    expect(taskState(map, 7)).toBe("open");
    expect(restore(map, 7, previous).get(7)).toBe(done);
    expect(before.get(7)).toBe(done);
  });

  it("a skipped task becomes done keeping its entry; a refusal makes it skipped again", () => {
    const skipped = completion(7, { skipped: true });
    const { map, previous } = startToggle(mapFromList([skipped]), 7, M);
    expect(map.get(7)).toEqual({ ...skipped, skipped: false });
    expect(taskState(restore(map, 7, previous), 7)).toBe("skipped");
  });

  it("a refused first tick leaves no entry", () => {
    const { map, previous } = startToggle(new Map(), 7, M);
    expect(restore(map, 7, previous).has(7)).toBe(false);
  });

  it("the reply wins over the optimistic guess", () => {
    const { map } = startToggle(new Map(), 7, M);
    expect(settleToggle(map, 7, M, false).has(7)).toBe(false);
    const reopened = startToggle(mapFromList([completion(7)]), 7, M).map;
    expect(settleToggle(reopened, 7, M, true).get(7)).toEqual(blankCompletion(7, M));
  });

  it("leaves other tasks alone", () => {
    const other = completion(8);
    const { map } = startToggle(mapFromList([other]), 7, M);
    expect(map.get(8)).toBe(other);
  });
});

describe("optimistic skip", () => {
  it("an open task is skipped at once; the reply's completion replaces the guess", () => {
    const { map, previous } = startSkip(new Map(), 7, M);
    expect(previous).toBeUndefined();
    expect(taskState(map, 7)).toBe("skipped");
    const reply = completion(7, { skipped: true, completed_at: "2025-03-05T08:00:00Z" });
    expect(settleSkip(map, 7, { skipped: true, completion: reply }).get(7)).toBe(reply);
  });

  it("a skipped task opens at once, and a refusal restores the skip", () => {
    const skipped = completion(7, { skipped: true });
    const { map, previous } = startSkip(mapFromList([skipped]), 7, M);
    expect(taskState(map, 7)).toBe("open");
    expect(settleSkip(map, 7, { skipped: false }).has(7)).toBe(false);
    expect(restore(map, 7, previous).get(7)).toBe(skipped);
  });

  it("a refused skip of an open task leaves it open", () => {
    const { map, previous } = startSkip(new Map(), 7, M);
    expect(taskState(restore(map, 7, previous), 7)).toBe("open");
  });
});
