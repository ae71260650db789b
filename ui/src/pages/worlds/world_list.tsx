// The saves of one instance as the core lists them, in its order.
import type { WorldEntry } from "../../api/worlds";
import { lastPlayedText } from "./world_text";

export type WorldAction = "rules" | "export" | "move" | "delete";

interface Props {
  worlds: WorldEntry[];
  onAction: (action: WorldAction, world: WorldEntry) => void;
}

export function WorldList({ worlds, onAction }: Props) {
  return (
    <ul class="list world-list" data-testid="world-list">
      {worlds.map((world) => (
        <li key={world.folder} class={`list-row world-row${world.error ? " world-row-damaged" : ""}`} data-folder={world.folder}>
          {world.icon ? (
            <img class="world-icon" src={world.icon} alt="" width={48} height={48} />
          ) : (
            <span class="world-icon world-icon-none" aria-hidden="true">
              {world.name.slice(0, 1)}
            </span>
          )}
          <span class="world-text">
            <span class="list-main world-name">{world.name}</span>
            <span class="list-meta">
              {world.folder} · 上次游玩：{lastPlayedText(world.last_played)}
              {world.error ? null : ` · ${world.rules.length} 条游戏规则`}
            </span>
            {world.error ? (
              <span class="row-error world-error" role="alert">
                存档无法读取：{world.error}
              </span>
            ) : null}
          </span>
          {world.error ? null : world.allow_commands ? <span class="badge badge-warning">允许作弊</span> : <span class="badge badge-muted">未开作弊</span>}
          <span class="world-actions">
            <button type="button" class="button button-small" disabled={world.error !== null} onClick={() => onAction("rules", world)}>
              游戏规则
            </button>
            <button type="button" class="button button-small" disabled={world.error !== null} onClick={() => onAction("export", world)}>
              导出
            </button>
            <button type="button" class="button button-small" onClick={() => onAction("move", world)}>
              移动
            </button>
            <button type="button" class="button button-small button-danger" onClick={() => onAction("delete", world)}>
              删除
            </button>
          </span>
        </li>
      ))}
    </ul>
  );
}
