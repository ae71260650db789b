// The installations of the whole window: kept above the pages so a card
// that is installing stays one when the user moves between sections, and the
// memory chosen in the dialog is written whichever page is open when the
// instance appears.
import { createContext } from "preact";
import { useContext, useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { updateInstance } from "../../api/instances";
import type { JobView } from "../../jobs/job_list";
import { NO_INSTALLS, settledBy, withInstalled, withStarted, withoutFailure, type InstallsState, type PendingInstall } from "./installs";
import { isInstanceInstalled } from "./instance_list";

export interface InstallsValue extends InstallsState {
  memoryError: string | null;
  /** Counts the instance changes the window made after an install, for lists to read again. */
  revision: number;
  started: (install: PendingInstall) => void;
  dismiss: (jobId: string) => void;
}

export const InstallsContext = createContext<InstallsValue>({
  ...NO_INSTALLS,
  memoryError: null,
  revision: 0,
  started: () => undefined,
  dismiss: () => undefined,
});

export const useInstallsContext = () => useContext(InstallsContext);

export function useInstallsState(jobs: JobView[]): InstallsValue {
  const [state, setState] = useState<InstallsState>(NO_INSTALLS);
  const [memoryError, setMemoryError] = useState<string | null>(null);
  const [revision, setRevision] = useState(0);
  const [memoryByJob] = useState(() => new Map<string, number>());

  // The job may have ended before the core's answer named it.
  const latestJobs = useRef(jobs);
  latestJobs.current = jobs;
  useEffect(() => setState((current) => settledBy(current, jobs)), [jobs]);

  useEffect(
    () =>
      listen("instance-installed", (payload) => {
        if (!isInstanceInstalled(payload)) return;
        setState((current) => withInstalled(current, payload.job_id));
        const memory = memoryByJob.get(payload.job_id);
        memoryByJob.delete(payload.job_id);
        if (memory === undefined || memory === payload.instance.memory_mb) return;
        const { id, name } = payload.instance;
        updateInstance(id, name, memory, null).then(
          () => setRevision((n) => n + 1),
          (failure: unknown) => setMemoryError(`「${name}」已安装，但内存设置未保存：${rejectionText(failure)}`),
        );
      }),
    [],
  );

  return {
    ...state,
    memoryError,
    revision,
    started: (install) => {
      memoryByJob.set(install.jobId, install.memoryMb);
      setState((current) => settledBy(withStarted(current, install), latestJobs.current));
    },
    dismiss: (jobId) => setState((current) => withoutFailure(current, jobId)),
  };
}
