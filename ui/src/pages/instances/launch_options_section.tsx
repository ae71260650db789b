// The launch options of one instance: Java, window, server, version text,
// collector and Java agents; the core's refusals under the field concerned.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { inWindow } from "../../api/channel";
import { openDialog } from "../../api/dialog";
import { importJavaAgent, instanceLaunchOptions, saveLaunchOptions, type LaunchOptions } from "../../api/instances";
import type { Instance } from "../../api/types";
import { Field, SelectInput, TextInput } from "../settings_fields";
import { JavaSelect } from "./java_select";
import { COLLECTORS, GAME_LANGUAGE, WINDOW_MODES, languageChoice, languageValue, optionsFieldOf, withAgent, withoutAgent, type OptionsField } from "./launch_options_form";

type Status = { state: "idle" } | { state: "saving" } | { state: "saved" } | { state: "failed"; field: OptionsField | null; message: string };

export function LaunchOptionsSection({ instance }: { instance: Instance }) {
  const [options, setOptions] = useState<LaunchOptions | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [status, setStatus] = useState<Status>({ state: "idle" });
  const [agentPath, setAgentPath] = useState("");

  useEffect(() => {
    let live = true;
    instanceLaunchOptions(instance.id).then(
      (value) => live && setOptions(value),
      (failure: unknown) => live && setLoadError(rejectionText(failure)),
    );
    return () => {
      live = false;
    };
  }, [instance.id]);

  if (loadError)
    return (
      <div class="notice notice-error" role="alert">
        {loadError}
      </div>
    );
  if (!options) return <div class="page-empty">正在读取启动选项…</div>;

  const set = (change: Partial<LaunchOptions>) => {
    setOptions({ ...options, ...change });
    if (status.state !== "saving") setStatus({ state: "idle" });
  };
  const errorOf = (field: OptionsField) => (status.state === "failed" && status.field === field ? status.message : null);

  const save = async (event: Event) => {
    event.preventDefault();
    setStatus({ state: "saving" });
    try {
      await saveLaunchOptions(instance.id, options);
      setOptions(await instanceLaunchOptions(instance.id));
      setStatus({ state: "saved" });
    } catch (failure) {
      const message = rejectionText(failure);
      setStatus({ state: "failed", field: optionsFieldOf(message), message });
    }
  };

  const importAgent = async (source: string) => {
    setStatus({ state: "saving" });
    try {
      setOptions(await importJavaAgent(instance.id, source));
      setAgentPath("");
      setStatus({ state: "idle" });
    } catch (failure) {
      setStatus({ state: "failed", field: "agents", message: rejectionText(failure) });
    }
  };
  const pickAgent = async () => {
    const picked = await openDialog({ title: "选择 Java 代理", filters: [{ name: "JAR", extensions: ["jar"] }] }).catch(() => null);
    if (typeof picked === "string") await importAgent(picked);
  };

  return (
    <form class="instance-form options-form" onSubmit={save} noValidate data-testid="launch-options">
      <Field name="java_path" label="Java" error={errorOf("java_path")}>
        <JavaSelect name="java_path" value={options.java_path} emptyLabel="自动选择（按游戏版本）" onChange={(java_path) => set({ java_path })} />
      </Field>
      <div class="options-row">
        <Field name="window_mode" label="窗口" error={errorOf("window_mode")}>
          <SelectInput name="window_mode" value={options.window_mode} options={WINDOW_MODES} onChange={(window_mode) => set({ window_mode })} />
        </Field>
        <Field name="garbage_collector" label="垃圾回收器" error={errorOf("garbage_collector")}>
          <SelectInput name="garbage_collector" value={options.garbage_collector} options={COLLECTORS} onChange={(garbage_collector) => set({ garbage_collector })} />
        </Field>
        <Field name="auto_language" label="游戏语言">
          <SelectInput name="auto_language" value={languageChoice(options.auto_language)} options={GAME_LANGUAGE} onChange={(choice) => set({ auto_language: languageValue(choice) })} />
        </Field>
      </div>
      <Field name="server_address" label="进入游戏后加入服务器" error={errorOf("server_address")}>
        <div class="inline-form">
          <label class="switch">
            <input type="checkbox" checked={options.auto_join} onChange={(e) => set({ auto_join: (e.target as HTMLInputElement).checked })} />
            自动加入
          </label>
          <TextInput name="server_address" value={options.server_address} onChange={(server_address) => set({ server_address })} placeholder="play.example.net:25565" />
        </div>
      </Field>
      <Field name="signature" label="版本标识" hint="游戏内显示的版本类型，最多 10 个字。" error={errorOf("signature")}>
        <TextInput name="signature" value={options.signature} onChange={(signature) => set({ signature })} />
      </Field>
      <fieldset class="settings-group agents-group">
        <legend>Java 代理</legend>
        {options.agents.length === 0 ? <div class="page-empty">还没有导入 Java 代理。</div> : null}
        <ul class="list agent-list">
          {options.agents.map((agent, index) => (
            <li key={`${agent.file}-${index}`} class="list-row agent-row" data-agent={agent.name}>
              <label class="switch">
                <input type="checkbox" checked={agent.enabled} onChange={(e) => set(withAgent(options, index, { enabled: (e.target as HTMLInputElement).checked }))} />
                {agent.name || agent.file}
              </label>
              <input class="input" aria-label="代理参数" placeholder="参数" value={agent.args} onInput={(e) => set(withAgent(options, index, { args: (e.target as HTMLInputElement).value }))} />
              <button type="button" class="button button-small" onClick={() => set(withoutAgent(options, index))}>
                移除
              </button>
            </li>
          ))}
        </ul>
        <div class="inline-form">
          {inWindow() ? (
            <button type="button" class="button" onClick={() => void pickAgent()}>
              导入代理…
            </button>
          ) : (
            <>
              <input class="input" id="field-agent-path" aria-label="代理 JAR 文件路径" placeholder="代理 JAR 文件的完整路径" value={agentPath} onInput={(e) => setAgentPath((e.target as HTMLInputElement).value)} />
              <button type="button" class="button" disabled={agentPath.trim() === ""} onClick={() => void importAgent(agentPath.trim())}>
                导入代理
              </button>
            </>
          )}
        </div>
        {errorOf("agents") ? (
          <div class="field-error" role="alert" data-testid="error-agents">
            {errorOf("agents")}
          </div>
        ) : null}
      </fieldset>
      <div class="form-actions">
        {status.state === "failed" && status.field === null ? (
          <div class="notice notice-error" role="alert">
            {status.message}
          </div>
        ) : null}
        {status.state === "saved" ? (
          <span class="form-status" data-testid="options-saved">
            启动选项已保存。
          </span>
        ) : null}
        <button type="submit" class="button button-primary" disabled={status.state === "saving"}>
          保存启动选项
        </button>
      </div>
    </form>
  );
}
