// Instances: the grid of cards (archived ones apart, with restore), the new
// instance and import dialogs, and the page of the instance opened.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { restoreInstance, updateInstance } from "../../api/instances";
import { ImportDialog } from "./import_dialog";
import { InstanceCard } from "./instance_card";
import { isGameExit, isInstanceInstalled, lastPlayedText, loaderLabel, withoutInstance } from "./instance_list";
import { InstancePage } from "./instance_page";
import { NewInstanceDialog } from "./new_instance_dialog";
import { useInstances } from "./use_instances";
import "./instances.css";

type Open = "none" | "new" | "import";

export function InstancesPage() {
  const { view, loaded, error, reload, markRunning, replace, setView } = useInstances();
  const [dialog, setDialog] = useState<Open>("none");
  const [chosen, setChosen] = useState<string | null>(null);
  const [exits, setExits] = useState<Record<string, number | null>>({});
  const [restoreError, setRestoreError] = useState<string | null>(null);
  // Memory chosen in the dialog, by installation job, until its instance exists.
  const pendingMemory = useRef(new Map<string, number>());
  const [memoryError, setMemoryError] = useState<string | null>(null);

  useEffect(
    () =>
      listen("instance-installed", (payload) => {
        if (!isInstanceInstalled(payload)) return;
        const memory = pendingMemory.current.get(payload.job_id);
        pendingMemory.current.delete(payload.job_id);
        if (memory === undefined || memory === payload.instance.memory_mb) return;
        const { id, name } = payload.instance;
        updateInstance(id, name, memory, null).then(reload, (failure: unknown) =>
          setMemoryError(`「${name}」已安装，但内存设置未保存：${rejectionText(failure)}`),
        );
      }),
    [],
  );

  useEffect(
    () =>
      listen("game-exit", (payload) => {
        if (isGameExit(payload)) setExits((current) => ({ ...current, [payload.id]: payload.code }));
      }),
    [],
  );

  const instance = view.instances.find((item) => item.id === chosen) ?? null;
  if (instance)
    return (
      <InstancePage
        instance={instance}
        running={view.running.has(instance.id)}
        lastExit={exits[instance.id]}
        onBack={() => setChosen(null)}
        onRunning={(running) => {
          // A game that ends at once may have sent "game-exit" before the
          // launch answered: the snapshot has the last word.
          markRunning(instance.id, running);
          reload();
        }}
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

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">实例</h1>
        <div class="instance-actions">
          <button type="button" class="button" onClick={() => setDialog("import")}>
            导入文件夹
          </button>
          <button type="button" class="button button-primary" onClick={() => setDialog("new")} data-testid="new-instance-open">
            新建实例
          </button>
        </div>
      </header>
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      {memoryError ? (
        <div class="notice notice-error" role="alert" data-testid="memory-error">
          {memoryError}
        </div>
      ) : null}
      {!loaded && !error ? <div class="page-empty">正在读取实例…</div> : null}
      {loaded && view.instances.length === 0 ? <div class="page-empty">还没有实例。新建一个，或导入已有的游戏文件夹。</div> : null}
      <ul class="instance-grid" data-testid="instance-grid">
        {view.instances.map((item) => (
          <InstanceCard key={item.id} instance={item} running={view.running.has(item.id)} onOpen={() => setChosen(item.id)} />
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
                  <span class="list-meta">
                    {item.version} · {loaderLabel(item.loader)} · {lastPlayedText(item.last_played)}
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
          onStarted={(jobId, memoryMb) => {
            pendingMemory.current.set(jobId, memoryMb);
            setDialog("none");
          }}
        />
      ) : null}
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
