// The launcher's own updates: the running version, the status with its bar,
// "检查更新" with the notes and history it brings, and installation.
import { JobMeter } from "../../jobs/job_parts";
import { busy, byteText, PHASE_TEXT, progressPercent, type UpdateView } from "./update_view";
import { useUpdateContext } from "./use_update";
import type { UpdateCheck } from "../../api/updates";
import "./updates.css";

function StatusCard({ view, canCancel, onCancel, cancelError }: { view: UpdateView; canCancel: boolean; onCancel: () => void; cancelError: string | null }) {
  const percent = progressPercent(view.received, view.total);
  const moving = busy(view.phase);
  return (
    <div class="card update-status" data-testid="update-status" data-phase={view.phase}>
      <div class="card-label">更新状态</div>
      <div class="card-value" data-testid="update-phase">
        {PHASE_TEXT[view.phase]}
        {view.version ? <span class="update-version-tag">{view.version}</span> : null}
      </div>
      {moving || view.phase === "ready" ? (
        <>
          <JobMeter share={percent === null ? null : percent / 100} done={view.phase === "ready"} />
          <div class="field-hint" data-testid="update-bytes">
            {view.total !== null ? `${byteText(view.received)} / ${byteText(view.total)}` : byteText(view.received)}
            {percent !== null ? `（${percent}%）` : ""}
          </div>
        </>
      ) : null}
      {view.error ? (
        <div class="notice notice-error" role="alert" data-testid="update-error">
          {view.error}
        </div>
      ) : null}
      {canCancel ? (
        <button type="button" class="button" data-testid="update-cancel" onClick={onCancel}>
          取消下载
        </button>
      ) : null}
      {cancelError ? <div class="field-error">{cancelError}</div> : null}
    </div>
  );
}

function ReleaseNotes({ check }: { check: UpdateCheck }) {
  return (
    <div class="update-result" data-testid="update-check">
      {check.release_notes.length > 0 ? (
        <>
          <h2 class="section-title">本次更新</h2>
          <ul class="update-notes" data-testid="update-notes">
            {check.release_notes.map((note, index) => (
              <li key={index}>{note}</li>
            ))}
          </ul>
        </>
      ) : null}
      {check.release_history.length > 0 ? (
        <>
          <h2 class="section-title">更新历史</h2>
          {[...check.release_history].reverse().map((entry) => (
            <section class="update-history" key={entry.version} data-testid="update-history">
              <h3 class="update-history-version">{entry.version}</h3>
              <ul class="update-notes">
                {entry.changes.map((change, index) => (
                  <li key={index}>{change}</li>
                ))}
              </ul>
            </section>
          ))}
        </>
      ) : null}
    </div>
  );
}

export function UpdatesPage() {
  const update = useUpdateContext();
  const { view, check, install } = update;
  const current = check?.current_version ?? __APP_VERSION__;
  const installing = install.state === "running";
  const canInstall = check?.available === true && !installing && !(view && busy(view.phase));
  // Whoever started it, the user's install or a silent preparation, a download can be stopped.
  const downloading = view?.phase === "downloading";
  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">更新</h1>
        <button type="button" class="button button-primary" disabled={update.checking} onClick={() => void update.runCheck()}>
          {update.checking ? "正在检查…" : "检查更新"}
        </button>
      </header>
      {check?.force_update ? (
        <div class="notice notice-warning" role="alert" data-testid="update-force">
          发行方要求安装此更新：{check.latest_version}。请尽快安装。
        </div>
      ) : null}
      <div class="card-grid">
        <div class="card">
          <div class="card-label">当前版本</div>
          <div class="card-value" data-testid="update-current">
            {current}
          </div>
        </div>
        <div class="card">
          <div class="card-label">最新版本</div>
          {check ? (
            <>
              <div class="card-value" data-testid="update-latest">
                {check.latest_version}
              </div>
              <div class="field-hint">{check.available ? "有可安装的新版本" : "当前已是最新版本"}</div>
            </>
          ) : (
            <div class="field-hint update-unchecked">尚未检查更新。</div>
          )}
        </div>
      </div>
      {update.statusError ? (
        <div class="notice notice-error" role="alert">
          {update.statusError}
        </div>
      ) : null}
      {view ? (
        <StatusCard view={view} canCancel={downloading} onCancel={() => void update.cancel()} cancelError={update.cancelError} />
      ) : null}
      {update.checkError ? (
        <div class="notice notice-error" role="alert" data-testid="update-check-error">
          {update.checkError}
        </div>
      ) : null}
      {install.state === "failed" && install.message !== view?.error ? (
        <div class="notice notice-error" role="alert" data-testid="update-install-error">
          {install.message}
        </div>
      ) : null}
      {install.state === "prepared" ? (
        <div class="notice" role="status" data-testid="update-prepared">
          更新已准备好，将在关闭启动器时自动安装。
        </div>
      ) : null}
      {check?.available ? (
        <div class="update-actions">
          <button type="button" class="button button-primary" data-testid="update-install" disabled={!canInstall} onClick={() => void update.runInstall()}>
            {installing ? "正在更新…" : check.silent_update ? "准备更新" : `安装 ${check.latest_version}`}
          </button>
          {check.silent_update ? <span class="field-hint">这是一次静默更新：会在关闭启动器时安装。</span> : <span class="field-hint">安装完成后启动器会自动重新启动。</span>}
        </div>
      ) : null}
      {check ? <ReleaseNotes check={check} /> : null}
    </section>
  );
}
