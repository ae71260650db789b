// Follows the progress of the jobs a dialog starts. Listening begins before
// the start command is sent: the job may report before its identifier is
// answered.
import { useEffect, useState } from "preact/hooks";

import { listen } from "../../api/channel";
import type { JobProgress } from "../../api/types";
import { isJobProgress } from "../../jobs/job_list";

export function useJobProgress(): (id: string | null) => JobProgress | null {
  const [seen, setSeen] = useState<Record<string, JobProgress>>({});
  useEffect(
    () =>
      listen("job-progress", (payload) => {
        if (isJobProgress(payload)) setSeen((current) => ({ ...current, [payload.id]: payload }));
      }),
    [],
  );
  return (id) => (id ? (seen[id] ?? null) : null);
}
