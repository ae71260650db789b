// One running import or export inside its dialog: label, meter, steps, and
// cancel while it runs.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { cancelJob } from "../../api/commands";
import type { JobProgress } from "../../api/types";
import { fraction, STEP_STATUS_LABELS } from "../../jobs/job_list";

export function JobStatus({ id, progress, testId }: { id: string; progress: JobProgress | null; testId: string }) {
  const [cancelling, setCancelling] = useState(false);
  const [cancelError, setCancelError] = useState<string | null>(null);
  const done = progress?.done ?? false;
  const share = progress ? fraction(progress) : null;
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
      <div class="meter" role="progressbar" aria-valuenow={share === null ? undefined : Math.round(share * 100)} aria-valuemin={0} aria-valuemax={100}>
        <div class={`meter-fill${share === null && !done ? " meter-busy" : ""}`} style={{ width: `${Math.round((share ?? (done ? 1 : 0.3)) * 100)}%` }} />
      </div>
      {progress?.error ? (
        <div class="field-error" role="alert" data-testid={`${testId}-error`}>
          {progress.error}
        </div>
      ) : null}
      {cancelError ? <div class="field-error">{cancelError}</div> : null}
      {progress && progress.steps.length > 0 ? (
        <ol class="job-steps">
          {progress.steps.map((step, index) => (
            <li key={index} class={`job-step job-step-${step.status}`}>
              <span class="job-step-mark" aria-hidden="true" />
              <span class="job-step-label">{step.label}</span>
              <span class="job-step-status">{STEP_STATUS_LABELS[step.status] ?? step.status}</span>
            </li>
          ))}
        </ol>
      ) : null}
    </div>
  );
}
