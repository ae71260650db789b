// One card of the instance grid.
import type { Instance } from "../../api/types";
import { lastPlayedText, loaderLabel } from "./instance_list";

interface Props {
  instance: Instance;
  running: boolean;
  onOpen: () => void;
}

export function InstanceCard({ instance, running, onOpen }: Props) {
  return (
    <li class={`instance-card${running ? " instance-card-running" : ""}`} data-instance={instance.id} data-name={instance.name}>
      <button type="button" class="instance-card-button" onClick={onOpen} aria-label={`打开实例 ${instance.name}`}>
        <span class="instance-mark" aria-hidden="true">
          {instance.name.slice(0, 1).toUpperCase()}
        </span>
        <span class="instance-card-text">
          <span class="instance-card-name" title={instance.name}>
            {instance.name}
          </span>
          <span class="instance-card-meta" title={instance.version}>
            {instance.version} · {loaderLabel(instance.loader)}
          </span>
          <span class="instance-card-meta">{lastPlayedText(instance.last_played)}</span>
          {running ? (
            <span class="badge badge-normal instance-card-badge" data-testid="running-badge">
              运行中
            </span>
          ) : null}
        </span>
      </button>
    </li>
  );
}
