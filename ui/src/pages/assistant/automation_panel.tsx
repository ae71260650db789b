// What the assistant may do on this machine: the launcher's rights, the data
// folder as its file tools see it, Java 21 made ready, and whether harmless
// plans run without asking.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { automationTree, installJava, permissionStatus } from "../../api/assistant";
import { saveSettings, snapshot } from "../../api/commands";
import type { Settings } from "../../api/types";
import { useCommand } from "../use_command";

// Named for what the switch really allows; the settings page uses the same words.
export const AUTO_SAFE_LABEL = "安全操作免确认（打开页面、打开目录、读取诊断）";

function AutoSafeSwitch() {
  const [loaded] = useCommand(snapshot);
  // The record as last saved, so the switch stays in place while it saves.
  const [settings, setSettings] = useState<Settings | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (loaded.state === "ready") setSettings(loaded.value.settings);
  }, [loaded]);
  if (!settings) return null;
  const change = async (value: boolean) => {
    const next = { ...settings, auto_safe_ai: value };
    setSaving(true);
    setError(null);
    try {
      await saveSettings(next, null);
      setSettings(next);
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setSaving(false);
    }
  };
  return (
    <div class="automation-block">
      <label class="switch" data-field="auto_safe_ai">
        <input type="checkbox" data-testid="auto-safe-ai" checked={settings.auto_safe_ai} disabled={saving} onChange={(event) => void change((event.target as HTMLInputElement).checked)} />
        <span>{AUTO_SAFE_LABEL}</span>
      </label>
      {error ? (
        <div class="field-error" role="alert">
          {error}
        </div>
      ) : null}
    </div>
  );
}

function JavaButton() {
  const [state, setState] = useState<{ state: "idle" } | { state: "busy" } | { state: "done"; text: string } | { state: "failed"; text: string }>({ state: "idle" });
  const run = async () => {
    setState({ state: "busy" });
    try {
      setState({ state: "done", text: await installJava() });
    } catch (failure) {
      setState({ state: "failed", text: rejectionText(failure) });
    }
  };
  return (
    <div class="automation-block">
      <button type="button" class="button" data-testid="install-java" disabled={state.state === "busy"} onClick={() => void run()}>
        {state.state === "busy" ? "正在准备 Java 21…" : "准备 Java 21"}
      </button>
      {state.state === "done" ? (
        <div class="field-hint automation-answer" data-testid="install-java-result">
          {state.text}
        </div>
      ) : null}
      {state.state === "failed" ? (
        <div class="field-error" role="alert" data-testid="install-java-error">
          {state.text}
        </div>
      ) : null}
    </div>
  );
}

export function AutomationPanel() {
  const [permission] = useCommand(permissionStatus);
  const [tree, reloadTree] = useCommand(automationTree);
  return (
    <aside class="automation-panel" data-testid="automation-panel" aria-label="自动化">
      <h2 class="automation-title">自动化</h2>
      {permission.state === "ready" ? (
        <div class="automation-block" data-testid="permission-status">
          <div class="plan-detail">
            <span class="plan-detail-label">平台</span>
            <span class="plan-detail-value">{permission.value.platform}</span>
          </div>
          <div class="plan-detail">
            <span class="plan-detail-label">权限</span>
            <span class="plan-detail-value">{permission.value.elevated ? "管理员" : "普通用户"}</span>
          </div>
          <div class="field-hint">{permission.value.note}</div>
        </div>
      ) : null}
      {permission.state === "failed" ? <div class="field-error">{permission.message}</div> : null}
      <AutoSafeSwitch />
      <JavaButton />
      <div class="automation-tree-head">
        <span class="card-label">{tree.state === "ready" ? `数据目录 ${tree.value.folder}` : "数据目录"}</span>
        <button type="button" class="button button-small" onClick={reloadTree}>
          刷新
        </button>
      </div>
      {tree.state === "failed" ? <div class="field-error">{tree.message}</div> : null}
      {tree.state === "ready" ? (
        <ul class="automation-tree" data-testid="automation-tree">
          {tree.value.entries.length === 0 ? <li class="field-hint">（空）</li> : null}
          {tree.value.entries.map((entry) => (
            <li key={entry.name} class={entry.directory ? "automation-dir" : "automation-file"} data-name={entry.name}>
              {entry.directory ? `${entry.name}/` : entry.name}
            </li>
          ))}
        </ul>
      ) : null}
    </aside>
  );
}
