// Follows the core's "job-progress" events for the whole page.
import { useEffect, useState } from "preact/hooks";

import { listen } from "../api/channel";
import { cancelJob } from "../api/commands";
import { rejectionText } from "../api/answer";
import { applyProgress, isJobProgress, type JobView } from "./job_list";

export function useJobs() {
  const [jobs, setJobs] = useState<JobView[]>([]);
  const [cancelError, setCancelError] = useState<string | null>(null);
  const [fresh, setFresh] = useState(0);

  useEffect(
    () =>
      listen("job-progress", (payload) => {
        if (!isJobProgress(payload)) return;
        setJobs((current) => {
          if (!current.some((job) => job.id === payload.id)) setFresh((n) => n + 1);
          return applyProgress(current, payload);
        });
      }),
    [],
  );

  const cancel = async (id: string) => {
    setCancelError(null);
    setJobs((current) => current.map((job) => (job.id === id ? { ...job, cancelling: true } : job)));
    try {
      await cancelJob(id);
    } catch (error) {
      setCancelError(rejectionText(error));
      setJobs((current) => current.map((job) => (job.id === id ? { ...job, cancelling: false } : job)));
    }
  };

  // Finished jobs leave the panel on request; running ones stay.
  const clearFinished = () => setJobs((current) => current.filter((job) => !job.done));

  return { jobs, cancel, cancelError, fresh, clearFinished };
}
