// Settings: the whole record saved at once; the core checks it and its first
// complaint is shown under the field it is about. What a player sets comes
// first; addresses and identifiers wait in the folded advanced part.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../api/answer";
import { providerTest, saveSettings, snapshot } from "../api/commands";
import type { ProviderTestResult, Settings, Snapshot } from "../api/types";
import { MiddleCut } from "../frame/middle_cut";
import { Field, SelectInput, Switch, TextInput } from "./settings_fields";
import { fieldOfMessage, fromForm, toForm, type FieldName, type FormValues } from "./settings_form";
import { useCommand } from "./use_command";
import { JavaSelect } from "./instances/java_select";
import { AUTO_SAFE_LABEL } from "./assistant/automation_panel";

const BEHAVIOURS: [string, string][] = [
  ["minimize", "启动游戏后最小化"],
  ["minimize_restore", "启动游戏后最小化，游戏结束后恢复"],
  ["unchanged", "保持窗口不变"],
];

const LANGUAGES: [string, string][] = [
  ["auto", "跟随系统"],
  ["zh-CN", "简体中文"],
  ["en", "English"],
  ["ru", "Русский"],
];

// The fields kept in the advanced part, opened when one of them is refused.
const ADVANCED = new Set<string>(["provider_url", "model", "microsoft_client_id", "player_name", "api_interface", "automation_dir"]);

// Brings the field with the complaint into view.
function focusField(field: string): void {
  requestAnimationFrame(() => {
    const input = document.getElementById(`field-${field}`);
    input?.scrollIntoView({ block: "center" });
    input?.focus({ preventScroll: true });
  });
}

type Status = { state: "idle" } | { state: "saving" } | { state: "saved" } | { state: "failed"; message: string };
type TestStatus = { state: "idle" } | { state: "testing" } | { state: "done"; result: ProviderTestResult } | { state: "failed"; message: string };

function SettingsForm({ initial, about, onSaved }: { initial: Settings; about: Pick<Snapshot, "data_dir" | "key_configured">; onSaved: () => void }) {
  const [form, setForm] = useState<FormValues>(toForm(initial));
  const [advanced, setAdvanced] = useState(false);
  const [key, setKey] = useState("");
  const [errors, setErrors] = useState<Partial<Record<FieldName, string>>>({});
  const [status, setStatus] = useState<Status>({ state: "idle" });
  const [test, setTest] = useState<TestStatus>({ state: "idle" });

  useEffect(() => setForm(toForm(initial)), [initial]);

  const set = <K extends keyof FormValues>(name: K) => (value: FormValues[K]) => {
    setForm((current) => ({ ...current, [name]: value }));
    setErrors((current) => ({ ...current, [name]: undefined }));
    setStatus((current) => (current.state === "saved" ? { state: "idle" } : current));
  };
  const dirty = key !== "" || JSON.stringify(form) !== JSON.stringify(toForm(initial));
  const showError = (field: FieldName, message: string) => {
    setErrors({ [field]: message });
    if (ADVANCED.has(field)) setAdvanced(true);
    focusField(field);
  };

  const save = async (event: Event) => {
    event.preventDefault();
    const built = fromForm(form);
    if ("field" in built) {
      showError(built.field, built.message);
      setStatus({ state: "idle" });
      return;
    }
    setStatus({ state: "saving" });
    setErrors({});
    try {
      await saveSettings(built.settings, key.trim() === "" ? null : key);
      setKey("");
      setStatus({ state: "saved" });
      onSaved();
    } catch (error) {
      const message = rejectionText(error);
      const field = fieldOfMessage(message);
      if (field) {
        showError(field, message);
        setStatus({ state: "idle" });
      } else {
        setStatus({ state: "failed", message });
      }
    }
  };

  const runTest = async () => {
    setTest({ state: "testing" });
    try {
      setTest({ state: "done", result: await providerTest() });
    } catch (error) {
      setTest({ state: "failed", message: rejectionText(error) });
    }
  };

  const text = (name: Exclude<FieldName, "download_threads" | "memory_mb">) => form[name] as string;

  return (
    <form class="settings-form" onSubmit={save} noValidate>
      <fieldset class="settings-group">
        <legend>游戏</legend>
        <Field name="memory_mb" label="游戏内存（MB）" hint="0 表示自动分配；也可填 512–32768。" error={errors.memory_mb}>
          <TextInput name="memory_mb" value={form.memory_mb} onChange={set("memory_mb")} />
        </Field>
        <Field name="java_path" label="Java" hint="选“自动”则按游戏版本选择合适的 Java。" error={errors.java_path}>
          <JavaSelect name="java_path" value={text("java_path")} emptyLabel="自动" onChange={set("java_path")} />
        </Field>
        <Field name="launcher_behavior" label="启动游戏时" error={errors.launcher_behavior}>
          <SelectInput name="launcher_behavior" value={text("launcher_behavior")} options={BEHAVIOURS} onChange={set("launcher_behavior")} />
        </Field>
        <Field name="download_threads" label="并行下载数" hint="1–32" error={errors.download_threads}>
          <TextInput name="download_threads" value={form.download_threads} onChange={set("download_threads")} />
        </Field>
      </fieldset>

      <fieldset class="settings-group">
        <legend>界面</legend>
        <Field name="language" label="界面语言" error={errors.language}>
          <SelectInput name="language" value={text("language")} options={LANGUAGES} onChange={set("language")} />
        </Field>
        <Switch name="auto_language" label="自动切换语言" checked={form.auto_language} onChange={set("auto_language")} />
        <Switch name="notifications" label="任务完成时发送桌面通知" checked={form.notifications} onChange={set("notifications")} />
      </fieldset>

      <fieldset class="settings-group">
        <legend>AI 服务</legend>
        <div class="field" data-testid="ai-key-state">
          <span class="field-label">服务密钥</span>
          <span class={`badge ${about.key_configured ? "badge-normal" : "badge-muted"}`}>{about.key_configured ? "已配置" : "未配置"}</span>
        </div>
        <Field name="key" label="API 密钥" hint="保存在系统凭据库中；留空则保持不变。">
          <TextInput name="key" type="password" value={key} onChange={setKey} />
        </Field>
        <Switch name="auto_safe_ai" label={AUTO_SAFE_LABEL} checked={form.auto_safe_ai} onChange={set("auto_safe_ai")} />
        <div class="provider-test">
          <button type="button" class="button" onClick={runTest} disabled={test.state === "testing"} data-testid="provider-test">
            {test.state === "testing" ? "正在测试…" : "测试连接"}
          </button>
          <span class="field-hint">测试使用已保存的设置和密钥。</span>
          {test.state === "failed" ? (
            <div class="notice notice-error" role="alert" data-testid="provider-test-result">
              {test.message}
            </div>
          ) : null}
          {test.state === "done" ? (
            <div class="notice" data-testid="provider-test-result">
              {test.result.model_available ? "连接正常，当前模型可用。" : "连接正常，但服务未提供当前模型。"}
              {test.result.matches.length > 0 ? ` 推荐模型：${test.result.matches.join("、")}` : ""}
            </div>
          ) : null}
        </div>
      </fieldset>

      <details class="settings-advanced" open={advanced} onToggle={(event) => setAdvanced((event.currentTarget as HTMLDetailsElement).open)} data-testid="settings-advanced">
        <summary class="settings-advanced-head">高级</summary>
        <fieldset class="settings-group">
          <legend>服务与标识</legend>
          <Field name="provider_url" label="AI 服务地址" error={errors.provider_url}>
            <TextInput name="provider_url" value={text("provider_url")} onChange={set("provider_url")} />
          </Field>
          <Field name="model" label="模型 ID" error={errors.model}>
            <TextInput name="model" value={text("model")} onChange={set("model")} />
          </Field>
          <Field name="microsoft_client_id" label="Microsoft 应用 ID" hint="用于微软账号登录。" error={errors.microsoft_client_id}>
            <TextInput name="microsoft_client_id" value={text("microsoft_client_id")} onChange={set("microsoft_client_id")} />
          </Field>
          <Field name="player_name" label="本地玩家名" hint="由当前账号决定，这里只做检查。" error={errors.player_name}>
            <TextInput name="player_name" value={text("player_name")} onChange={set("player_name")} />
          </Field>
          <Field name="api_interface" label="直连网卡 IP" hint="留空则使用系统默认网络。" error={errors.api_interface}>
            <TextInput name="api_interface" value={text("api_interface")} onChange={set("api_interface")} />
          </Field>
          <Field name="automation_dir" label="助手工作目录" hint="留空表示不使用。" error={errors.automation_dir}>
            <TextInput name="automation_dir" value={text("automation_dir")} onChange={set("automation_dir")} />
          </Field>
        </fieldset>
        <fieldset class="settings-group">
          <legend>由启动器固定的地址</legend>
          <Field name="backup_url" label="云备份">
            <TextInput name="backup_url" value={text("backup_url")} onChange={() => undefined} readOnly />
          </Field>
          <Field name="relay_url" label="联机中继">
            <TextInput name="relay_url" value={text("relay_url")} onChange={() => undefined} readOnly />
          </Field>
          <div class="field settings-data-dir" data-testid="data-dir">
            <span class="field-label">数据文件夹</span>
            <MiddleCut class="settings-path" text={about.data_dir} />
          </div>
        </fieldset>
      </details>

      <div class={`form-actions settings-savebar${dirty ? " settings-savebar-dirty" : ""}`} data-testid="settings-savebar" data-dirty={dirty}>
        {dirty ? <span class="settings-unsaved">有未保存的更改</span> : null}
        <button type="submit" class="button button-primary" disabled={status.state === "saving"}>
          {status.state === "saving" ? "正在保存…" : "保存设置"}
        </button>
        {status.state === "saved" ? (
          <span class="form-status" role="status" data-testid="settings-saved">
            设置已保存。
          </span>
        ) : null}
        {Object.values(errors).some(Boolean) ? <span class="form-status form-status-error">请先修正标出的项目。</span> : null}
        {status.state === "failed" ? (
          <div class="notice notice-error" role="alert" data-testid="settings-error">
            {status.message}
          </div>
        ) : null}
      </div>
    </form>
  );
}

export function SettingsPage() {
  const [loaded, reload] = useCommand(snapshot);
  const [kept, setKept] = useState<Snapshot | null>(null);
  useEffect(() => {
    if (loaded.state === "ready") setKept(loaded.value);
  }, [loaded]);
  return (
    <section class="page">
      <h1 class="page-title">设置</h1>
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {!kept && loaded.state === "loading" ? <div class="page-empty">正在读取设置…</div> : null}
      {kept ? <SettingsForm initial={kept.settings} about={kept} onSaved={reload} /> : null}
    </section>
  );
}
