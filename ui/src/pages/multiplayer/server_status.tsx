// A server's status as the game's server list would show it. Everything in
// the answer is the server's own text and is shown as text.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { serverStatus, type ServerStatus } from "../../api/multiplayer";

const versionText = (value: unknown) => (value === null || value === undefined ? "未知" : typeof value === "string" ? value : JSON.stringify(value));
const count = (value: number | null) => (value === null ? "?" : String(value));

export function ServerStatusCard() {
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<ServerStatus | null>(null);
  const [error, setError] = useState<string | null>(null);

  const query = async (event: Event) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    setReport(null);
    try {
      setReport(await serverStatus(address));
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="card mp-card" data-testid="mp-status">
      <h2 class="mp-card-title">服务器状态</h2>
      <form class="mp-status-form" onSubmit={query}>
        <div class={`field${error ? " field-invalid" : ""}`}>
          <label class="field-label" for="mp-status-address">
            服务器地址
          </label>
          <div class="mp-inline">
            <input id="mp-status-address" class="input" data-testid="mp-status-address" placeholder="例如 mc.example.com" value={address} onInput={(e) => setAddress((e.target as HTMLInputElement).value)} />
            <button type="submit" class="button" data-testid="mp-status-query" disabled={busy || address.trim() === ""}>
              {busy ? "正在查询…" : "查询"}
            </button>
          </div>
          {error ? (
            <div class="field-error" role="alert" data-testid="mp-status-error">
              {error}
            </div>
          ) : null}
        </div>
      </form>
      {report ? (
        <div class="mp-status-report" data-testid="mp-status-report">
          <div class="mp-status-title" data-testid="mp-status-title">
            {report.title}
          </div>
          <pre class="mp-status-description" data-testid="mp-status-description">
            {report.description}
          </pre>
          <dl class="mp-facts">
            <dt>版本</dt>
            <dd data-testid="mp-status-version">{versionText(report.version)}</dd>
            <dt>在线人数</dt>
            <dd data-testid="mp-status-players">
              {count(report.online_players)} / {count(report.max_players)}
            </dd>
            {report.sample_players.length > 0 ? (
              <>
                <dt>部分玩家</dt>
                <dd data-testid="mp-status-sample">{report.sample_players.join("、")}</dd>
              </>
            ) : null}
            <dt>延迟</dt>
            <dd data-testid="mp-status-latency">{report.status_latency_ms} ms</dd>
          </dl>
          <div class="field-hint">{report.note}</div>
        </div>
      ) : null}
    </section>
  );
}
