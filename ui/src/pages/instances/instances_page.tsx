// Instances: the grid of cards (installing ones with their progress, archived
// ones apart with restore), the new instance and import dialogs, and the page
// of the instance opened.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { restoreInstance } from "../../api/instances";
import { useJobsContext } from "../../jobs/jobs_context";
import { sectionPath } from "../../nav/sections";
import { ExternalImportDialog } from "../import/external_import_dialog";
import { ImportDialog } from "./import_dialog";
import { InstallingCard, InstanceCard } from "./instance_card";
import { isGameExit, lastPlayedText, versionWords, withoutInstance } from "./instance_list";
import { InstancePage } from "./instance_page";
import { LaunchNotice } from "./launch_notices";
import type { LaunchAction } from "./launch_state";
import { NewInstanceDialog } from "./new_instance_dialog";
import { useInstallsContext } from "./use_installs";
import { useInstances } from "./use_instances";
import { useReportInstanceOpen } from "../../themes/page_backdrop";
import "./instances.css";

type Open = "none" | "new" | "import" | "external";

// "#/instances/new" opens the new-instance dialog, "#/instances/<id>" that instance.
function openedFromHash(): { dialog: Open; chosen: string | null } {
  const rest = sectionPath(window.location.hash);
  if (rest === "new") return { dialog: "new", chosen: null };
  return { dialog: "none", chosen: rest || null };
}

export function InstancesPage() {
  const { view, loaded, error, reload, markRunning, replace, setView } = useInstances();
  const installs = useInstallsContext();
  const { jobs } = useJobsContext();
  const [initial] = useState(openedFromHash);
  const [dialog, setDialog] = useState<Open>(initial.dialog);
  const [chosen, setChosen] = useState<string | null>(initial.chosen);
  const [exits, setExits] = useState<Record<string, number | null>>({});
  const [restoreError, setRestoreError] = useState<string | null>(null);
  const [refusal, setRefusal] = useState<LaunchAction>({ state: "idle" });

  // The address named what to open once; the page keeps its own state after.
  useEffect(() => {
    if (sectionPath(window.location.hash) !== "") history.replaceState(null, "", "#/instances");
  }, []);

  useEffect(
    () =>
      listen("game-exit", (payload) => {
        if (isGameExit(payload)) setExits((current) => ({ ...current, [payload.id]: payload.code }));
      }),
    [],
  );

  // A game that ends at once may have sent "game-exit" before the launch
  // answered: the snapshot has the last word.
  const onRunning = (id: string) => (running: boolean) => {
    markRunning(id, running);
    reload();
  };

  const instance = view.instances.find((item) => item.id === chosen) ?? null;
  const reportInstanceOpen = useReportInstanceOpen();
  useEffect(() => reportInstanceOpen(instance !== null), [instance !== null]);
  if (instance)
    return (
      <InstancePage
        instance={instance}
        running={view.running.has(instance.id)}
        lastExit={exits[instance.id]}
        onBack={() => setChosen(null)}
        onRunning={onRunning(instance.id)}
        onChanged={reload}
        onGone={() => {
          setView((current) => withoutInstance(current, instance.id));
          setChosen(null);
          reload();
        }}
      />
    );

  const restore = async (id: string) => {
    setRestoreError(null);
    try {
      await restoreInstance(id);
      reload();
    } catch (failure) {
      setRestoreError(rejectionText(failure));
    }
  };

  const nothing = loaded && view.instances.length === 0 && installs.pending.length === 0;
  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">实例</h1>
        <div class="instance-actions">
          <button type="button" class="button" onClick={() => setDialog("external")} data-testid="external-import-open">
            从其他启动器导入
          </button>
          <button type="button" class="button" onClick={() => setDialog("import")}>
            导入文件夹
          </button>
          <button type="button" class="button button-primary" onClick={() => setDialog("new")} data-testid="new-instance-open">
            新建实例
          </button>
        </div>
      </header>
      <p class="instances-drop-hint" data-testid="drop-hint">
        也可以把模组 JAR、整合包（MRPACK 或完整游戏 ZIP）和整合包链接文件直接拖到窗口上。
      </p>
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      {installs.memoryError ? (
        <div class="notice notice-error" role="alert" data-testid="memory-error">
          {installs.memoryError}
        </div>
      ) : null}
      {installs.failed.map((failure) => (
        <div key={failure.jobId} class="notice notice-error notice-row" role="alert" data-testid="install-failed">
          <span>
            「{failure.name}」未能安装：{failure.error}
          </span>
          <button type="button" class="button button-small" onClick={() => installs.dismiss(failure.jobId)}>
            知道了
          </button>
        </div>
      ))}
      <LaunchNotice action={refusal} onClose={() => setRefusal({ state: "idle" })} />
      {!loaded && !error ? <div class="page-empty">正在读取实例…</div> : null}
      {nothing ? <div class="page-empty">还没有实例。新建一个，或导入已有的游戏文件夹。</div> : null}
      <ul class="instance-grid" data-testid="instance-grid">
        {view.instances.map((item) => (
          <InstanceCard
            key={item.id}
            instance={item}
            running={view.running.has(item.id)}
            onOpen={() => setChosen(item.id)}
            onRunning={onRunning(item.id)}
            onRefused={setRefusal}
          />
        ))}
        {installs.pending.map((install) => (
          <InstallingCard key={install.jobId} install={install} job={jobs.find((job) => job.id === install.jobId)} />
        ))}
      </ul>
      {view.archives.length > 0 ? (
        <>
          <h2 class="section-title">已移出列表</h2>
          {restoreError ? (
            <div class="notice notice-error" role="alert">
              {restoreError}
            </div>
          ) : null}
          <ul class="list" data-testid="archived-list">
            {view.archives.map((item) => (
              <li key={item.id} class="list-row" data-archived={item.id}>
                <span class="mod-text">
                  <span class="list-main">{item.name}</span>
                  <span class="list-meta" title={item.version}>
                    {versionWords(item)} · {lastPlayedText(item.last_played)}
                  </span>
                </span>
                <button type="button" class="button button-small" onClick={() => void restore(item.id)}>
                  恢复
                </button>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {dialog === "new" ? (
        <NewInstanceDialog
          onClose={() => setDialog("none")}
          onStarted={(install) => {
            installs.started(install);
            setDialog("none");
          }}
        />
      ) : null}
      {dialog === "external" ? <ExternalImportDialog onClose={() => setDialog("none")} onStarted={() => undefined} /> : null}
      {dialog === "import" ? (
        <ImportDialog
          onClose={() => setDialog("none")}
          onImported={(imported) => {
            replace(imported);
            setDialog("none");
          }}
        />
      ) : null}
    </section>
  );
}
