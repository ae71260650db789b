// The pieces every view of a job shows: its progress meter and its checklist.
import type { JobStep } from "../api/types";
import { STEP_STATUS_LABELS } from "./job_list";

// `share` is null while the total is unknown: a running job then shows a busy bar.
export function JobMeter({ share, done }: { share: number | null; done: boolean }) {
  return (
    <div class="meter" role="progressbar" aria-valuenow={share === null ? undefined : Math.round(share * 100)} aria-valuemin={0} aria-valuemax={100}>
      <div class={`meter-fill${share === null && !done ? " meter-busy" : ""}`} style={{ width: `${Math.round((share ?? (done ? 1 : 0.3)) * 100)}%` }} />
    </div>
  );
}

export function JobSteps({ steps }: { steps: JobStep[] }) {
  if (steps.length === 0) return null;
  return (
    <ol class="job-steps">
      {steps.map((step, index) => (
        <li key={index} class={`job-step job-step-${step.status}`}>
          <span class="job-step-mark" aria-hidden="true" />
          <span class="job-step-label">{step.label}</span>
          <span class="job-step-status">{STEP_STATUS_LABELS[step.status] ?? step.status}</span>
        </li>
      ))}
    </ol>
  );
}
