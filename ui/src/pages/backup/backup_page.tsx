// Cloud backup: this machine's enrolment, the worlds that can be backed up
// (each backup a job), and the stored backups with restore and delete.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { backupDelete, backupDevice, backupEnroll, backupIndex, backupRestore, backupStart, backupWorlds } from "../../api/backup";
import { snapshot } from "../../api/commands";
import type { Instance } from "../../api/types";
import { useCommand } from "../use_command";
import { ConfirmDialog } from "../worlds/confirm_dialog";
import { JobStatus } from "../worlds/job_status";
import { useJobProgress } from "../worlds/use_job_progress";
import { snapshotRows, snapshotTitle, type SnapshotRow } from "./backup_list";
import "./backup.css";

function DeviceCard({ onEnrolled }: { onEnrolled: () => void }) {
  const [device, reloadDevice] = useCommand(backupDevice);
  const [settings] = useCommand(snapshot);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const url = settings.state === "ready" ? settings.value.settings.backup_url : "";

  const enroll = async (event: Event) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await backupEnroll(url, code);
      setCode("");
      reloadDevice();
      onEnrolled();
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };

  if (device.state === "loading") return <div class="page-empty">正在读取本机信息…</div>;
  if (device.state === "failed") return <div class="notice notice-error">{device.message}</div>;
  const value = device.value;
  if (!value.available) {
    return (
      <div class="notice notice-error" role="alert" data-testid="backup-device-error">
        本机不能使用云备份：{value.error}
      </div>
    );
  }
  return (
    <div class="card backup-device" data-testid="backup-device" data-enrolled={value.key_available}>
      <div class="card-label">本机</div>
      <div class="card-value">
        <span class={`dot ${value.key_available ? "dot-on" : "dot-off"}`} />
        {value.key_available ? "已登记云备份" : "尚未登记云备份"}
      </div>
      <div class="field-hint backup-fingerprint">设备指纹：{value.fingerprint}</div>
      <div class="field-hint">保护方式：{value.protection}</div>
      {value.key_available ? null : (
        <form class="backup-enroll" onSubmit={enroll} data-testid="backup-enroll">
          <div class="field">
            <label class="field-label" for="backup-url">
              服务地址
            </label>
            <input id="backup-url" class="input" value={url} readOnly />
          </div>
          <div class="field">
            <label class="field-label" for="backup-code">
              登记码（可选）
            </label>
            <input id="backup-code" class="input" value={code} maxLength={128} onInput={(e) => setCode((e.target as HTMLInputElement).value)} />
          </div>
          <button type="submit" class="button button-primary" disabled={busy || url === ""}>
            {busy ? "正在登记…" : "登记本机"}
          </button>
        </form>
      )}
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="backup-enroll-error">
          {error}
        </div>
      ) : null}
    </div>
  );
}

function RestoreDialog({ row, instances, onClose, onStarted }: { row: SnapshotRow; instances: Instance[]; onClose: () => void; onStarted: (job: string) => void }) {
  const [target, setTarget] = useState(instances.find((item) => item.name === row.instance)?.id ?? instances[0]?.id ?? "");
  return (
    <ConfirmDialog
      title="恢复备份"
      text={`把“${snapshotTitle(row)}”的备份恢复到所选实例的存档中。`}
      action="恢复"
      testId="backup-restore-dialog"
      onConfirm={async () => {
        if (!target) throw "请先选择实例。";
        onStarted(await backupRestore(target, row.id));
        onClose();
      }}
      onClose={onClose}
    >
      <div class="field">
        <label class="field-label" for="restore-target">
          恢复到实例
        </label>
        <select id="restore-target" class="input" data-testid="backup-restore-target" value={target} onChange={(e) => setTarget((e.target as HTMLSelectElement).value)}>
          {instances.map((item) => (
            <option key={item.id} value={item.id}>
              {item.name}
            </option>
          ))}
        </select>
      </div>
    </ConfirmDialog>
  );
}

export function BackupPage() {
  const [worlds, reloadWorlds] = useCommand(backupWorlds);
  const [index, reloadIndex] = useCommand(backupIndex);
  const [state] = useCommand(snapshot);
  const progress = useJobProgress();
  const [jobs, setJobs] = useState<{ id: string; key: string; kind: "backup" | "restore" }[]>([]);
  const [actionError, setActionError] = useState<{ key: string; message: string } | null>(null);
  const [restoring, setRestoring] = useState<SnapshotRow | null>(null);
  const [deleting, setDeleting] = useState<SnapshotRow | null>(null);
  const instances = state.state === "ready" ? state.value.instances : [];

  // A finished job changes what the service holds.
  const finished = jobs.filter((job) => progress(job.id)?.done).length;
  useEffect(() => {
    if (finished > 0) reloadIndex();
  }, [finished]);

  const start = async (key: string, run: () => Promise<string>, kind: "backup" | "restore") => {
    setActionError(null);
    try {
      const id = await run();
      setJobs((current) => [...current.filter((job) => job.key !== key), { id, key, kind }]);
    } catch (failure) {
      setActionError({ key, message: rejectionText(failure) });
    }
  };
  const jobFor = (key: string) => jobs.find((job) => job.key === key) ?? null;
  const errorFor = (key: string) =>
    actionError?.key === key ? (
      <div class="field-error" role="alert" data-testid="backup-action-error">
        {actionError.message}
      </div>
    ) : null;

  const rows = index.state === "ready" ? snapshotRows(index.value) : [];
  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">备份</h1>
        <button
          type="button"
          class="button"
          onClick={() => {
            reloadWorlds();
            reloadIndex();
          }}
        >
          刷新
        </button>
      </header>
      <DeviceCard onEnrolled={reloadIndex} />

      <h2 class="section-title">可以备份的世界</h2>
      {worlds.state === "loading" ? <div class="page-empty">正在查找世界…</div> : null}
      {worlds.state === "failed" ? <div class="notice notice-error">{worlds.message}</div> : null}
      {worlds.state === "ready" && worlds.value.length === 0 ? <div class="page-empty">实例中还没有可以备份的世界。</div> : null}
      {worlds.state === "ready" ? (
        <ul class="backup-list">
          {worlds.value.map((world) => {
            const key = `world:${world.instance_id}/${world.world}`;
            const job = jobFor(key);
            return (
              <li key={key} class="backup-row" data-testid="backup-world" data-world={world.world}>
                <div class="backup-row-main">
                  <div class="backup-row-title">{world.world}</div>
                  <div class="field-hint">{world.instance}</div>
                </div>
                <button type="button" class="button button-primary button-small" onClick={() => void start(key, () => backupStart(world.instance_id, world.world), "backup")}>
                  备份
                </button>
                {errorFor(key)}
                {job ? <JobStatus id={job.id} progress={progress(job.id)} testId="backup-job" /> : null}
              </li>
            );
          })}
        </ul>
      ) : null}

      <h2 class="section-title">云端备份</h2>
      {index.state === "loading" ? <div class="page-empty">正在读取云端备份…</div> : null}
      {index.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="backup-index-error">
          {index.message}
        </div>
      ) : null}
      {index.state === "ready" && rows.length === 0 ? <div class="page-empty">云端还没有备份。</div> : null}
      <ul class="backup-list">
        {rows.map((row) => {
          const key = `snapshot:${row.id}`;
          const job = jobFor(key);
          return (
            <li key={row.id} class="backup-row" data-testid="backup-snapshot" data-world={row.world ?? ""}>
              <div class="backup-row-main">
                <div class="backup-row-title">{snapshotTitle(row)}</div>
                {row.error ? (
                  <div class="field-error">{row.error}</div>
                ) : (
                  <div class="field-hint" data-testid="backup-snapshot-detail">
                    {row.instance ?? "未知实例"} · {row.fileCount ?? 0} 个文件{row.skipped ? ` · 跳过 ${row.skipped} 个` : ""}
                  </div>
                )}
              </div>
              <button type="button" class="button button-small" disabled={row.error !== null || instances.length === 0} onClick={() => setRestoring(row)}>
                恢复
              </button>
              <button type="button" class="button button-small button-danger" onClick={() => setDeleting(row)}>
                删除
              </button>
              {errorFor(key)}
              {job ? <JobStatus id={job.id} progress={progress(job.id)} testId="backup-restore-job" /> : null}
            </li>
          );
        })}
      </ul>
      {restoring ? (
        <RestoreDialog
          row={restoring}
          instances={instances}
          onClose={() => setRestoring(null)}
          onStarted={(id) => setJobs((current) => [...current.filter((job) => job.key !== `snapshot:${restoring.id}`), { id, key: `snapshot:${restoring.id}`, kind: "restore" }])}
        />
      ) : null}
      {deleting ? (
        <ConfirmDialog
          title="删除云端备份"
          text={`删除“${snapshotTitle(deleting)}”的这份云端备份？删除后不能恢复。`}
          action="删除"
          testId="backup-delete-dialog"
          onConfirm={async () => {
            await backupDelete(deleting.id);
            setDeleting(null);
            reloadIndex();
          }}
          onClose={() => setDeleting(null)}
        />
      ) : null}
    </section>
  );
}
