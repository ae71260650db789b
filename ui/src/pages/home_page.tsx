// Home: what the launcher knows right now, from one snapshot.
import { snapshot } from "../api/commands";
import type { MemoryPressure, Snapshot } from "../api/types";
import { useCommand } from "./use_command";

const PRESSURE_LABELS: Record<MemoryPressure, string> = {
  normal: "充足",
  warning: "偏紧",
  critical: "紧张",
};

function MemoryCard({ memory }: { memory: Snapshot["memory"] }) {
  if (!memory) {
    return (
      <div class="card" data-testid="home-memory">
        <div class="card-label">内存</div>
        <div class="card-value">无法读取</div>
      </div>
    );
  }
  const used = memory.total_mb > 0 ? 1 - memory.available_mb / memory.total_mb : 0;
  return (
    <div class="card" data-testid="home-memory">
      <div class="card-label">内存</div>
      <div class="card-value">
        可用 {(memory.available_mb / 1024).toFixed(1)} GB / 共 {(memory.total_mb / 1024).toFixed(1)} GB
      </div>
      <div class={`meter meter-${memory.pressure}`} role="meter" aria-valuenow={Math.round(used * 100)} aria-valuemin={0} aria-valuemax={100}>
        <div class="meter-fill" style={{ width: `${Math.round(used * 100)}%` }} />
      </div>
      <span class={`badge badge-${memory.pressure}`}>{PRESSURE_LABELS[memory.pressure] ?? memory.pressure}</span>
    </div>
  );
}

function Overview({ value }: { value: Snapshot }) {
  const running = new Set(value.running);
  return (
    <>
      <div class="card-grid">
        <div class="card" data-testid="home-online">
          <div class="card-label">网络</div>
          <div class="card-value">
            <span class={`dot ${value.online ? "dot-on" : "dot-off"}`} />
            {value.online ? "在线" : "离线"}
          </div>
        </div>
        <div class="card" data-testid="home-key">
          <div class="card-label">AI 服务密钥</div>
          <div class="card-value">{value.key_configured ? "已配置" : "未配置"}</div>
        </div>
        <div class="card">
          <div class="card-label">正在运行</div>
          <div class="card-value">{value.running.length} 个游戏</div>
        </div>
        <MemoryCard memory={value.memory} />
      </div>
      <h2 class="section-title">实例（{value.instances.length}）</h2>
      {value.instances.length === 0 ? (
        <div class="page-empty">还没有实例。</div>
      ) : (
        <ul class="list" data-testid="home-instances">
          {value.instances.map((instance) => (
            <li key={instance.id} class="list-row">
              <span class="list-main">{instance.name}</span>
              <span class="list-meta">{instance.version}</span>
              {running.has(instance.id) ? <span class="badge badge-normal">运行中</span> : null}
            </li>
          ))}
        </ul>
      )}
      <p class="page-note">数据文件夹：{value.data_dir}</p>
    </>
  );
}

export function HomePage() {
  const [loaded, reload] = useCommand(snapshot);
  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">首页</h1>
        <button type="button" class="button" onClick={reload} disabled={loaded.state === "loading"}>
          刷新
        </button>
      </header>
      {loaded.state === "loading" ? <div class="page-empty">正在读取启动器状态…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {loaded.state === "ready" ? <Overview value={loaded.value} /> : null}
    </section>
  );
}
