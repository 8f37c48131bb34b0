import { useCallback, useEffect, useRef, useState } from "react";
import { completionsApi, tasksApi } from "../api/calls";
import type { Task, User, YearMonth } from "../api/types";
import { type CompletionMap, mapFromList } from "../month/completionState";
import { isAbort } from "../api/request";

/**
 * Loads the tasks and completions of the selected month whenever it changes. Each load has one
 * abort signal and a new load aborts the one before, so only the last chosen month is shown.
 */
export function useMonthData(user: User | null | undefined, month: YearMonth, onError: (e: unknown) => void) {
  const [tasks, setTasksState] = useState<Task[]>([]);
  const [completions, setCompletions] = useState<CompletionMap>(new Map());
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const monthRef = useRef(month);
  monthRef.current = month;
  const signedIn = Boolean(user);

  useEffect(() => {
    if (!signedIn) return;
    const controller = new AbortController();
    setLoading(true);
    Promise.all([tasksApi.forMonth(month, controller.signal), completionsApi.forMonth(month, controller.signal)])
      .then(([taskList, completionList]) => {
        if (controller.signal.aborted) return;
        setTasksState(taskList);
        setCompletions(mapFromList(completionList));
        setLoaded(true);
      })
      .catch((error: unknown) => {
        if (!controller.signal.aborted && !isAbort(error)) onError(error);
      })
      .finally(() => {
        if (!controller.signal.aborted) setLoading(false);
      });
    return () => controller.abort();
  }, [signedIn, month, onError]);

  const updateCompletions = useCallback(
    (forMonth: YearMonth, update: (map: CompletionMap) => CompletionMap) => {
      if (forMonth === monthRef.current) setCompletions(update);
    },
    [],
  );

  return { tasks, setTasks: setTasksState, completions, updateCompletions, loaded, loading };
}
