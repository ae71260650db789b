// One card of the instance grid: opens the instance; its play button starts
// the game without opening it.
import type { Instance } from "../../api/types";
import { jobShare, type JobView } from "../../jobs/job_list";
import { JobMeter } from "../../jobs/job_parts";
import type { PendingInstall } from "./installs";
import { lastPlayedText, versionWords } from "./instance_list";
import type { LaunchAction } from "./launch_state";
import { PlayButton } from "./play_button";

interface Props {
  instance: Instance;
  running: boolean;
  onOpen: () => void;
  onRunning: (running: boolean) => void;
  onRefused: (action: LaunchAction) => void;
}

function Mark({ name }: { name: string }) {
  return (
    <span class="instance-mark" aria-hidden="true">
      {name.slice(0, 1).toUpperCase()}
    </span>
  );
}

export function InstanceCard({ instance, running, onOpen, onRunning, onRefused }: Props) {
  return (
    <li class={`instance-card${running ? " instance-card-running" : ""}`} data-instance={instance.id} data-name={instance.name}>
      <button type="button" class="instance-card-button" onClick={onOpen} aria-label={`打开实例 ${instance.name}`} data-testid="instance-open">
        <Mark name={instance.name} />
        <span class="instance-card-text">
          <span class="instance-card-name" title={instance.name}>
            {instance.name}
          </span>
          <span class="instance-card-meta" title={instance.version} data-testid="instance-version">
            {versionWords(instance)}
          </span>
          <span class="instance-card-meta">{lastPlayedText(instance.last_played)}</span>
        </span>
      </button>
      <div class="instance-card-foot">
        {running ? (
          <span class="badge badge-normal" data-testid="running-badge">
            运行中
          </span>
        ) : (
          <span />
        )}
        <PlayButton instance={instance} running={running} onRunning={onRunning} onRefused={onRefused} />
      </div>
    </li>
  );
}

/** An instance being installed: its job's progress until the instance exists. */
export function InstallingCard({ install, job }: { install: PendingInstall; job: JobView | undefined }) {
  const share = job ? jobShare(job) : null;
  const step = job?.steps.find((item) => item.status === "running")?.label ?? job?.label ?? "正在开始…";
  return (
    <li class="instance-card instance-card-installing" data-testid="installing-card" data-name={install.name} data-job={install.jobId}>
      <div class="instance-card-button">
        <Mark name={install.name} />
        <span class="instance-card-text">
          <span class="instance-card-name" title={install.name}>
            {install.name}
          </span>
          <span class="instance-card-meta">
            {install.loader} · {install.version}
          </span>
          <span class="instance-card-meta instance-card-step" title={step}>
            正在安装 · {step}
          </span>
        </span>
      </div>
      <div class="instance-card-foot instance-card-progress">
        <JobMeter share={share} done={false} />
        <span class="instance-card-share" data-testid="installing-share" data-share={share ?? ""}>
          {share === null ? "" : `${Math.floor(share * 100)}%`}
        </span>
      </div>
    </li>
  );
}
