// One running import or export inside its dialog: label, meter, steps, and
// cancel while it runs.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { cancelJob } from "../../api/commands";
import type { JobProgress } from "../../api/types";
import { jobShare } from "../../jobs/job_list";
import { JobMeter, JobSteps } from "../../jobs/job_parts";

export function JobStatus({ id, progress, testId }: { id: string; progress: JobProgress | null; testId: string }) {
  const [cancelling, setCancelling] = useState(false);
  const [cancelError, setCancelError] = useState<string | null>(null);
  const done = progress?.done ?? false;
  const share = progress ? jobShare(progress) : null;
  const cancel = async () => {
    setCancelling(true);
    setCancelError(null);
    try {
      await cancelJob(id);
    } catch (error) {
      setCancelError(rejectionText(error));
      setCancelling(false);
    }
  };
  const state = !done ? "running" : progress?.error ? "failed" : "completed";
  // The job sits below the form: keep it in sight as it starts and ends.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.scrollIntoView({ block: "nearest" }), [state]);
  return (
    <div ref={box} class={`world-job world-job-${state}`} data-testid={testId} data-state={state}>
      <div class="job-head">
        <span class="job-label" data-testid={`${testId}-label`}>
          {progress?.label ?? "正在开始…"}
        </span>
        {!done ? (
          <button type="button" class="button button-small" disabled={cancelling} onClick={() => void cancel()}>
            {cancelling ? "正在取消…" : "取消"}
          </button>
        ) : null}
      </div>
      <JobMeter share={share} done={done} />
      {progress?.error ? (
        <div class="field-error" role="alert" data-testid={`${testId}-error`}>
          {progress.error}
        </div>
      ) : null}
      {cancelError ? <div class="field-error">{cancelError}</div> : null}
      {progress ? <JobSteps steps={progress.steps} /> : null}
    </div>
  );
}
