// The network check before a room is opened: this machine's address on the
// route out and, unless peer-to-peer is chosen, whether the relay answers and
// how fast. Nothing here can prove the machine is reachable from outside.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { multiplayerNetwork, type NetworkCheck } from "../../api/multiplayer";
import type { HostNetwork } from "./host_form";
import { networkWord } from "./room_list";

export function NetworkCheckCard({ network, onLatency }: { network: HostNetwork; onLatency: (ms: number | null) => void }) {
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<NetworkCheck | null>(null);
  const [error, setError] = useState<string | null>(null);
  const skipRelay = network === "p2p";

  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      const answer = await multiplayerNetwork(skipRelay);
      setResult(answer);
      onLatency(answer.relay_ready && typeof answer.relay_latency_ms === "number" ? answer.relay_latency_ms : null);
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setChecking(false);
    }
  };

  return (
    <section class="card mp-card" data-testid="mp-network">
      <h2 class="mp-card-title">网络检测</h2>
      <div class="field-hint">当前联机网络：{networkWord(network)}{skipRelay ? "（只检测本机，不连接中继）" : ""}</div>
      <div class="form-actions mp-card-actions">
        <button type="button" class="button" data-testid="mp-network-check" disabled={checking} onClick={() => void check()}>
          {checking ? "正在检测…" : "检测网络"}
        </button>
      </div>
      {error ? (
        <div class="field-error" role="alert">
          {error}
        </div>
      ) : null}
      {result ? (
        <dl class="mp-facts" data-testid="mp-network-result">
          <dt>本机地址</dt>
          <dd data-testid="mp-network-local">{result.local_address ?? "未知"}</dd>
          <dt>中继</dt>
          <dd data-testid="mp-network-relay" data-ready={String(result.relay_ready)}>
            {result.relay_ready ? (
              <span class="mp-good">可用 · 延迟 {result.relay_latency_ms} ms</span>
            ) : result.relay_error ? (
              <span class="mp-bad">{result.relay_error}</span>
            ) : (
              "未检测"
            )}
          </dd>
          <dt>公网可达</dt>
          <dd data-testid="mp-network-reach">未知（无法从本机证明）</dd>
          <dt>说明</dt>
          <dd data-testid="mp-network-note">{result.note}</dd>
        </dl>
      ) : null}
    </section>
  );
}
