// Joining a friend's room: any code pasted as it is (the core trims and
// tells the kinds apart), the join's progress texts, cancel while it runs,
// and the address to type into the game.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { isPeerProgress, multiplayerCancelJoin, multiplayerJoin, type JoinAnswer } from "../../api/multiplayer";
import type { Instance } from "../../api/types";
import { CopyField } from "./copy_field";

export function JoinPanel({ instances, onJoined }: { instances: Instance[]; onJoined: () => void }) {
  const [instance, setInstance] = useState(instances[0]?.id ?? "");
  const [code, setCode] = useState("");
  const [joining, setJoining] = useState<string | null>(null);
  const [texts, setTexts] = useState<string[]>([]);
  const [answer, setAnswer] = useState<JoinAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [cancelError, setCancelError] = useState<string | null>(null);

  useEffect(() => {
    if (instance === "" && instances.length > 0) setInstance(instances[0].id);
  }, [instances]);

  // A join has no job: its texts come with the instance and an empty job. The
  // first may come before a render, so the joining instance is read from a ref.
  const joiningNow = useRef<string | null>(null);
  useEffect(
    () =>
      listen("multiplayer-peer-progress", (payload) => {
        if (isPeerProgress(payload) && payload.job === "" && payload.instance === joiningNow.current) setTexts((current) => [...current, payload.message]);
      }),
    [],
  );

  const join = async (event: Event) => {
    event.preventDefault();
    joiningNow.current = instance;
    setJoining(instance);
    setTexts([]);
    setAnswer(null);
    setError(null);
    setCancelError(null);
    try {
      setAnswer(await multiplayerJoin(instance, code));
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      joiningNow.current = null;
      setJoining(null);
      onJoined();
    }
  };

  const cancel = async () => {
    if (!joining) return;
    try {
      await multiplayerCancelJoin(joining);
    } catch (failure) {
      setCancelError(rejectionText(failure));
    }
  };

  return (
    <section class="card mp-card" data-testid="mp-join">
      <h2 class="mp-card-title">加入好友房间</h2>
      <form onSubmit={join}>
        <div class="field">
          <label class="field-label" for="mp-join-instance">
            实例
          </label>
          <select id="mp-join-instance" class="input" value={instance} disabled={joining !== null} onChange={(e) => setInstance((e.target as HTMLSelectElement).value)}>
            {instances.map((item) => (
              <option key={item.id} value={item.id}>
                {item.name}（{item.version}）
              </option>
            ))}
          </select>
        </div>
        <div class={`field${error ? " field-invalid" : ""}`}>
          <label class="field-label" for="mp-join-code">
            联机码
          </label>
          <textarea
            id="mp-join-code"
            class="input mp-code-input"
            data-testid="mp-join-code"
            rows={2}
            placeholder="粘贴好友发来的 TV1-、TVT1- 或 U/ 开头的联机码"
            value={code}
            disabled={joining !== null}
            onInput={(e) => {
              setCode((e.target as HTMLTextAreaElement).value);
              setError(null);
            }}
          />
          {error ? (
            <div class="field-error" role="alert" data-testid="mp-join-error">
              {error}
            </div>
          ) : null}
        </div>
        <div class="form-actions">
          <button type="submit" class="button button-primary" data-testid="mp-join-start" disabled={joining !== null || instance === "" || code.trim() === ""}>
            {joining ? "正在加入…" : "加入"}
          </button>
          {joining ? (
            <button type="button" class="button" data-testid="mp-join-cancel" onClick={() => void cancel()}>
              取消加入
            </button>
          ) : null}
        </div>
      </form>
      {texts.length > 0 ? (
        <ul class="mp-progress-texts" data-testid="mp-join-texts">
          {texts.map((text, index) => (
            <li key={index}>{text}</li>
          ))}
        </ul>
      ) : null}
      {cancelError ? <div class="field-error">{cancelError}</div> : null}
      {answer ? (
        <div class="mp-joined" data-testid="mp-join-answer">
          <div class="field-label">在游戏的多人游戏中连接这个地址</div>
          <CopyField text={answer.address} testId="mp-join-address" label="服务器地址" />
          <div class={`mp-fact ${answer.added_to_game ? "mp-fact-good" : "mp-fact-warn"}`} data-testid="mp-join-added" data-added={String(answer.added_to_game)}>
            {answer.added_to_game ? "已添加到游戏的服务器列表。" : "游戏未运行或没有联机模组，请在游戏中手动添加这个地址。"}
          </div>
          <div class="field-hint" data-testid="mp-join-note">
            {answer.note}
          </div>
        </div>
      ) : null}
    </section>
  );
}
