import { useCallback, useRef, useState } from "react";
import { completionsApi } from "../api/calls";
import type { Completion } from "../api/types";
import { useApp } from "../app/AppContext";
import { replaceEntry, restore, settleSkip, settleToggle, startSkip, startToggle } from "./completionState";

/**
 * Ticking, skipping, amount, note and receipt changes of the selected month. Ticks and skips show
 * at once and are undone when the server refuses; the rest take the server's copy of the entry.
 */
export function useCompletionActions() {
  const { month, completions, updateCompletions, handleError, showToast } = useApp();
  const [uploading, setUploading] = useState<number | null>(null);
  // A second press while the first is on its way would be computed from a stale entry.
  const inFlight = useRef(new Set<number>());
  const current = useRef(completions);
  current.current = completions;

  const optimistic = useCallback(
    async <T>(
      taskId: number,
      start: typeof startToggle,
      send: () => Promise<T>,
      settle: (reply: T) => (map: typeof completions) => typeof completions,
    ) => {
      if (inFlight.current.has(taskId)) return;
      inFlight.current.add(taskId);
      const forMonth = month;
      const { previous } = start(current.current, taskId, forMonth);
      updateCompletions(forMonth, (map) => start(map, taskId, forMonth).map);
      try {
        const reply = await send();
        updateCompletions(forMonth, settle(reply));
      } catch (error) {
        updateCompletions(forMonth, (map) => restore(map, taskId, previous));
        handleError(error);
      } finally {
        inFlight.current.delete(taskId);
      }
    },
    [month, updateCompletions, handleError],
  );

  const toggle = (taskId: number) =>
    optimistic(
      taskId,
      startToggle,
      () => completionsApi.toggle(taskId, month),
      (reply) => (map) => settleToggle(map, taskId, month, reply.completed),
    );

  const skip = (taskId: number) =>
    optimistic(
      taskId,
      startSkip,
      () => completionsApi.skip(taskId, month),
      (reply) => (map) => settleSkip(map, taskId, reply),
    );

  /** Sends a change whose reply is the new entry; resolves false when it failed. */
  const replaceWith = async (request: Promise<Completion>, forMonth = month) => {
    try {
      const completion = await request;
      updateCompletions(forMonth, (map) => replaceEntry(map, completion));
      return true;
    } catch (error) {
      handleError(error);
      return false;
    }
  };

  const saveAmount = (taskId: number, amount: string) =>
    replaceWith(completionsApi.update(taskId, month, { amount }));
  const saveNote = (taskId: number, note: string) => replaceWith(completionsApi.update(taskId, month, { note }));
  const removeReceipt = (taskId: number) => replaceWith(completionsApi.removeReceipt(taskId, month));

  const uploadReceipt = async (taskId: number, file: File) => {
    setUploading(taskId);
    const ok = await replaceWith(completionsApi.uploadReceipt(taskId, month, file));
    setUploading(null);
    if (ok) showToast("Receipt uploaded");
  };

  return { toggle, skip, saveAmount, saveNote, uploadReceipt, removeReceipt, uploading };
}

export type CompletionActions = ReturnType<typeof useCompletionActions>;
