// The host dialog: the form of a start, then the start's job with the
// progress texts of its network, then the running room with its code.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { isPeerProgress, isRoomSession, multiplayerRecommend, multiplayerStart, type Recommendation, type RoomSession } from "../../api/multiplayer";
import type { Instance } from "../../api/types";
import { Dialog } from "../../frame/dialog";
import { JobStatus } from "../worlds/job_status";
import { useJobProgress } from "../worlds/use_job_progress";
import {
  buildStartRequest,
  emptyHostForm,
  hostFields,
  megabytes,
  MODE_CHOICES,
  NETWORK_CHOICES,
  networkBlocked,
  P2P_METHODS,
  PLAYER_CHOICES,
  recommendationSource,
  withMode,
  type HostForm,
  type HostNetwork,
} from "./host_form";
import { RoomRow } from "./room_row";
import { useHostFacts, type Fact } from "./use_host_facts";

interface Props {
  instances: Instance[];
  instance: string;
  latencyMs: number | null;
  /** The page's list: once it holds the started room, its later statuses show here too. */
  rooms: RoomSession[] | null;
  onNetwork: (network: HostNetwork) => void;
  onRoomsChanged: () => void;
  onClose: () => void;
}

function FactLine<T>({ fact, loading, testId, children }: { fact: Fact<T>; loading: string; testId: string; children: (value: T) => preact.ComponentChildren }) {
  if (fact.state === "idle") return null;
  if (fact.state === "loading") return <div class="field-hint" data-testid={testId}>{loading}</div>;
  if (fact.state === "failed") return <div class="field-error" data-testid={testId}>{fact.message}</div>;
  return <div data-testid={testId}>{children(fact.value)}</div>;
}

export function HostDialog({ instances, instance, latencyMs, rooms, onNetwork, onRoomsChanged, onClose }: Props) {
  const [form, setForm] = useState<HostForm>(() => emptyHostForm(instance));
  const [fieldError, setFieldError] = useState<{ field: string; message: string } | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const [job, setJob] = useState<string | null>(null);
  const [texts, setTexts] = useState<{ job: string; message: string }[]>([]);
  const [sessions, setSessions] = useState<Record<string, RoomSession>>({});
  const [advice, setAdvice] = useState<Recommendation | null>(null);
  const [adviceError, setAdviceError] = useState<string | null>(null);
  const [advising, setAdvising] = useState(false);
  const progress = useJobProgress();
  const fields = hostFields(form);
  const facts = useHostFacts(form.instance, { bridge: fields.bridge, world: fields.world, p2p: fields.p2p });
  const tool = facts.tool.state === "ready" ? facts.tool.value : null;

  // Listening starts with the dialog: the job may report before its id is answered.
  useEffect(() => {
    const stopProgress = listen("multiplayer-peer-progress", (payload) => {
      if (isPeerProgress(payload) && payload.job !== "") setTexts((current) => [...current, { job: payload.job, message: payload.message }]);
    });
    const stopSession = listen("multiplayer-session", (payload) => {
      if (isRoomSession(payload)) setSessions((current) => ({ ...current, [payload.id]: payload }));
    });
    return () => {
      stopProgress();
      stopSession();
    };
  }, []);

  useEffect(() => onNetwork(form.network), [form.network]);

  const jobProgress = progress(job);
  // Only a start that reached "running" turns the dialog into its room.
  const room = job && sessions[job] ? (rooms?.find((item) => item.id === job) ?? sessions[job]) : null;
  useEffect(() => {
    if (jobProgress?.done) onRoomsChanged();
  }, [jobProgress?.done]);

  const set = (change: Partial<HostForm>) => {
    setForm((current) => ({ ...current, ...change }));
    setFieldError(null);
    setStartError(null);
  };

  const start = async (event: Event) => {
    event.preventDefault();
    const built = buildStartRequest(form);
    if (!built.ok) {
      setFieldError({ field: built.field, message: built.message });
      return;
    }
    setStarting(true);
    setStartError(null);
    try {
      setJob(await multiplayerStart(built.request));
      onRoomsChanged();
    } catch (failure) {
      setStartError(rejectionText(failure));
    } finally {
      setStarting(false);
    }
  };

  const recommend = async () => {
    setAdvising(true);
    setAdviceError(null);
    try {
      const answer = await multiplayerRecommend(form.instance, form.mode, latencyMs);
      setAdvice(answer);
      set({ maxPlayers: Math.min(20, Math.max(1, answer.max_players)), memoryMb: String(answer.memory_mb) });
    } catch (failure) {
      setAdviceError(rejectionText(failure));
    } finally {
      setAdvising(false);
    }
  };

  const instanceName = instances.find((item) => item.id === form.instance)?.name ?? form.instance;

  if (job) {
    return (
      <Dialog title={room ? "房间已就绪" : "正在创建房间"} testId="mp-host-dialog" onClose={onClose}>
        {room ? (
          <ul class="mp-room-list">
            <RoomRow room={room} instanceName={instanceName} onChanged={onRoomsChanged} />
          </ul>
        ) : null}
        <JobStatus id={job} progress={jobProgress} testId="mp-start-job" />
        {texts.some((text) => text.job === job) ? (
          <ul class="mp-progress-texts" data-testid="mp-start-texts">
            {texts
              .filter((text) => text.job === job)
              .map((text, index) => (
                <li key={index}>{text.message}</li>
              ))}
          </ul>
        ) : null}
        <div class="dialog-actions">
          {jobProgress?.done && jobProgress.error ? (
            <button type="button" class="button" onClick={() => setJob(null)}>
              返回修改
            </button>
          ) : null}
          <button type="button" class="button" onClick={onClose}>
            关闭
          </button>
        </div>
      </Dialog>
    );
  }

  return (
    <Dialog title="创建房间" testId="mp-host-dialog" onClose={onClose}>
      <form class="mp-host-form" onSubmit={start}>
        <div class="field">
          <label class="field-label" for="mp-host-instance">
            实例
          </label>
          <select id="mp-host-instance" class="input" value={form.instance} onChange={(e) => set({ instance: (e.target as HTMLSelectElement).value, world: "" })}>
            {instances.map((item) => (
              <option key={item.id} value={item.id}>
                {item.name}
              </option>
            ))}
          </select>
        </div>

        <fieldset class="mp-choices" data-testid="mp-host-mode">
          <legend class="field-label">房间类型</legend>
          {MODE_CHOICES.map((choice) => (
            <label key={choice.id} class={`mp-choice${form.mode === choice.id ? " mp-choice-on" : ""}`}>
              <input type="radio" name="mp-mode" value={choice.id} checked={form.mode === choice.id} onChange={() => setForm((current) => withMode(current, choice.id))} />
              <span class="mp-choice-label">{choice.label}</span>
              <span class="field-hint">{choice.hint}</span>
            </label>
          ))}
        </fieldset>

        {fields.bridge ? (
          <FactLine fact={facts.bridge} loading="正在读取游戏状态…" testId="mp-bridge">
            {(bridge) =>
              bridge.ready ? (
                <div class="mp-fact mp-fact-good">游戏已就绪，可以开放当前世界（模组桥端口 {bridge.port}）。</div>
              ) : (
                <div class="mp-fact mp-fact-warn">{bridge.error ?? "游戏尚未就绪"}</div>
              )
            }
          </FactLine>
        ) : null}

        {fields.world ? (
          <div class="field">
            <label class="field-label" for="mp-host-world">
              存档
            </label>
            {facts.worlds.state === "failed" ? <div class="field-error">{facts.worlds.message}</div> : null}
            <select id="mp-host-world" class="input" data-testid="mp-host-world" value={form.world} onChange={(e) => set({ world: (e.target as HTMLSelectElement).value })}>
              <option value="">{facts.worlds.state === "loading" ? "正在读取存档…" : "请选择存档"}</option>
              {facts.worlds.state === "ready"
                ? facts.worlds.value
                    .filter((world) => world.error === null)
                    .map((world) => (
                      <option key={world.folder} value={world.folder}>
                        {world.name === world.folder ? world.name : `${world.name}（${world.folder}）`}
                      </option>
                    ))
                : null}
            </select>
          </div>
        ) : null}

        <fieldset class="mp-choices" data-testid="mp-host-network">
          <legend class="field-label">联机网络</legend>
          {NETWORK_CHOICES.map((choice) => {
            const blocked = networkBlocked(choice.id, form.mode, tool);
            return (
              <label key={choice.id} class={`mp-choice${form.network === choice.id ? " mp-choice-on" : ""}${blocked ? " mp-choice-off" : ""}`} data-network={choice.id}>
                <input type="radio" name="mp-network" value={choice.id} checked={form.network === choice.id} disabled={blocked !== null} onChange={() => set({ network: choice.id })} />
                <span class="mp-choice-label">{choice.label}</span>
                <span class="field-hint" data-testid={`mp-network-hint-${choice.id}`}>
                  {blocked ?? choice.hint}
                </span>
              </label>
            );
          })}
        </fieldset>

        {tool ? (
          <div class="field-hint" data-testid="mp-tool-status">
            {tool.supported
              ? `增强直连组件 ${tool.version} · ${tool.cached ? "已下载" : `首次使用需下载 ${megabytes(tool.archive_bytes)}`}`
              : "增强直连：此版本未包含可用的联机组件，不可用。"}
          </div>
        ) : facts.tool.state === "failed" ? (
          <div class="field-error">{facts.tool.message}</div>
        ) : null}

        {fields.address ? (
          <div class="field">
            <label class="field-label" for="mp-host-address">
              好友连接的地址
            </label>
            <input id="mp-host-address" class="input" placeholder="IPv4、IPv6 或域名" value={form.address} onInput={(e) => set({ address: (e.target as HTMLInputElement).value })} />
          </div>
        ) : null}

        {fields.p2p ? (
          <div class="mp-p2p">
            <div class="field">
              <label class="field-label" for="mp-host-p2p">
                点对点方式
              </label>
              <select id="mp-host-p2p" class="input" value={form.p2pMethod} onChange={(e) => set({ p2pMethod: (e.target as HTMLSelectElement).value as HostForm["p2pMethod"] })}>
                {P2P_METHODS.map((method) => (
                  <option key={method.id} value={method.id}>
                    {method.label}
                  </option>
                ))}
              </select>
            </div>
            <FactLine fact={facts.p2p} loading="正在检测本机网络和路由器…" testId="mp-p2p-report">
              {(report) => (
                <dl class="mp-facts">
                  <dt>本机地址</dt>
                  <dd data-testid="mp-p2p-local">{report.local_addresses.length > 0 ? report.local_addresses.join("、") : "未发现"}</dd>
                  <dt>公网 IPv6</dt>
                  <dd data-testid="mp-p2p-ipv6">
                    {report.public_ipv6.length > 0 ? (
                      <>
                        {report.public_ipv6.join("、")}
                        <span class="field-hint">（可选“公网 IPv6”方式）</span>
                      </>
                    ) : (
                      "未发现"
                    )}
                  </dd>
                  <dt>路由器</dt>
                  <dd data-testid="mp-p2p-router">{report.upnp_available ? "已发现支持 UPnP 的路由器" : "未发现支持 UPnP 的路由器"}</dd>
                  <dt>外网地址</dt>
                  <dd data-testid="mp-p2p-external">
                    {report.external_ip === null ? "未知" : `${report.external_ip}（${report.external_ip_public ? "公网" : "不是公网地址"}）`}
                  </dd>
                  <dt>建议</dt>
                  <dd data-testid="mp-p2p-note">{report.note}</dd>
                </dl>
              )}
            </FactLine>
          </div>
        ) : null}

        <div class="mp-numbers">
          <div class="field">
            <label class="field-label" for="mp-host-players">
              最多人数
            </label>
            <select id="mp-host-players" class="input" value={String(form.maxPlayers)} onChange={(e) => set({ maxPlayers: Number((e.target as HTMLSelectElement).value) })}>
              {PLAYER_CHOICES.map((count) => (
                <option key={count} value={String(count)}>
                  {count}
                </option>
              ))}
            </select>
          </div>
          {fields.memory ? (
            <div class={`field${fieldError?.field === "memory" ? " field-invalid" : ""}`}>
              <label class="field-label" for="mp-host-memory">
                服务端内存（MB，0 为自动）
              </label>
              <input id="mp-host-memory" class="input" inputMode="numeric" value={form.memoryMb} onInput={(e) => set({ memoryMb: (e.target as HTMLInputElement).value })} />
              {fieldError?.field === "memory" ? <div class="field-error">{fieldError.message}</div> : null}
            </div>
          ) : null}
          <div class={`field${fieldError?.field === "port" ? " field-invalid" : ""}`}>
            <label class="field-label" for="mp-host-port">
              游戏端口（0 为自动）
            </label>
            <input id="mp-host-port" class="input" inputMode="numeric" value={form.port} onInput={(e) => set({ port: (e.target as HTMLInputElement).value })} />
            {fieldError?.field === "port" ? <div class="field-error">{fieldError.message}</div> : null}
          </div>
        </div>
        <div class="mp-advice">
          <button type="button" class="button button-small" data-testid="mp-recommend" disabled={advising || form.instance === ""} onClick={() => void recommend()}>
            {advising ? "正在计算…" : "建议"}
          </button>
          {advice ? (
            <span class="field-hint" data-testid="mp-recommend-reason">
              {recommendationSource(advice.source)}：{advice.reason}（{advice.max_players} 人，{advice.memory_mb} MB）
            </span>
          ) : null}
          {adviceError ? (
            <span class="field-error" data-testid="mp-recommend-error">
              {adviceError}
            </span>
          ) : null}
        </div>

        {fields.eula ? (
          <div class="mp-switches">
            <label class="switch">
              <input type="checkbox" data-testid="mp-host-eula" checked={form.acceptEula} onChange={(e) => set({ acceptEula: (e.target as HTMLInputElement).checked })} />
              我已阅读并同意 Minecraft EULA
            </label>
            <label class="switch">
              <input type="checkbox" checked={form.offlineIdentity} onChange={(e) => set({ offlineIdentity: (e.target as HTMLInputElement).checked })} />
              允许未验证正版的玩家加入（离线身份）
            </label>
          </div>
        ) : null}

        {startError ? (
          <div class="notice notice-error mp-start-error" role="alert" data-testid="mp-start-error">
            {startError}
          </div>
        ) : null}
        <div class="dialog-actions">
          <button type="button" class="button" onClick={onClose}>
            取消
          </button>
          <button type="submit" class="button button-primary" data-testid="mp-host-start" disabled={starting || form.instance === ""}>
            {starting ? "正在提交…" : "创建房间"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
