// Worlds: the saves of an instance with their rules, moves, deletion, import
// and export; its screenshots; its schematics; and the launcher's trash.
import { useState } from "preact/hooks";

import type { Instance } from "../../api/types";
import { deleteWorld, listWorlds, type WorldEntry } from "../../api/worlds";
import { useChosenInstance } from "../use_chosen_instance";
import { useCommand } from "../use_command";
import { ConfirmDialog } from "./confirm_dialog";
import { ExportDialog } from "./export_dialog";
import { ImportDialog } from "./import_dialog";
import { MoveDialog } from "./move_dialog";
import { RulesDialog } from "./rules_dialog";
import { ScreenshotsSection } from "./screenshots_section";
import { SchematicsSection } from "./schematics/schematics_section";
import { TrashSection } from "./trash_section";
import { WorldList, type WorldAction } from "./world_list";
import "./worlds.css";
import { Tabs } from "../../frame/tabs";
import { InstancePicker } from "../../frame/instance_picker";

type Tab = "saves" | "screenshots" | "schematics" | "trash";
const TABS: [Tab, string][] = [
  ["saves", "存档"],
  ["screenshots", "截图"],
  ["schematics", "原理图"],
  ["trash", "回收站"],
];

export function WorldsPage() {
  const { loaded, instances, chosen, setChosen, instance } = useChosenInstance();
  const [tab, setTab] = useState<Tab>("saves");
  const [round, setRound] = useState(0);


  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">世界</h1>
        <InstancePicker instances={instances} chosen={chosen} onChoose={setChosen} />
      </header>
      <Tabs label="世界页面" tabs={TABS} current={tab} onSelect={setTab} />
      {loaded.state === "loading" ? <div class="page-empty">正在读取实例…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {tab !== "trash" && loaded.state === "ready" && instances.length === 0 ? <div class="page-empty">还没有实例。安装一个版本后，这里会列出它的世界。</div> : null}
      {tab === "saves" && instance ? <SavesSection key={`${instance.id}-${round}`} instance={instance} /> : null}
      {tab === "screenshots" && instance ? <ScreenshotsSection key={instance.id} instanceId={instance.id} /> : null}
      {tab === "schematics" && instance ? <SchematicsSection key={instance.id} instanceId={instance.id} /> : null}
      {tab === "trash" ? <TrashSection onRestored={() => setRound((r) => r + 1)} /> : null}
    </section>
  );
}

type Open = { action: WorldAction; world: WorldEntry } | { action: "import" } | null;

function SavesSection({ instance }: { instance: Instance }) {
  const [loaded, reload] = useCommand(() => listWorlds(instance.id));
  const [open, setOpen] = useState<Open>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const close = () => setOpen(null);

  return (
    <>
      <div class="toolbar">
        <button type="button" class="button button-primary" onClick={() => setOpen({ action: "import" })}>
          导入世界
        </button>
        <button type="button" class="button" onClick={reload}>
          刷新
        </button>
        {loaded.state === "ready" ? <span class="list-meta">{loaded.value.length} 个存档 · 按上次游玩排序</span> : null}
      </div>
      {notice ? (
        <div class="notice" role="status" data-testid="worlds-notice">
          {notice}
        </div>
      ) : null}
      {loaded.state === "loading" ? <div class="page-empty">正在读取存档…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {loaded.state === "ready" && loaded.value.length === 0 ? <div class="page-empty">这个实例还没有存档。进入游戏创建世界，或从文件夹、ZIP 导入。</div> : null}
      {loaded.state === "ready" && loaded.value.length > 0 ? <WorldList worlds={loaded.value} onAction={(action, world) => setOpen({ action, world })} /> : null}

      {open?.action === "import" ? (
        <ImportDialog
          instanceId={instance.id}
          instanceName={instance.name}
          onClose={close}
          onImported={() => {
            setNotice("世界已导入。");
            reload();
          }}
        />
      ) : null}
      {open?.action === "rules" ? (
        <RulesDialog
          instanceId={instance.id}
          world={open.world}
          onClose={close}
          onSaved={() => {
            setNotice(`「${open.world.name}」的游戏规则已保存。`);
            close();
            reload();
          }}
        />
      ) : null}
      {open?.action === "export" ? <ExportDialog instanceId={instance.id} world={open.world} onClose={close} /> : null}
      {open?.action === "move" ? (
        <MoveDialog
          instanceId={instance.id}
          world={open.world}
          onClose={close}
          onMoved={(path) => {
            setNotice(`「${open.world.name}」已移动到：${path}`);
            close();
            reload();
          }}
        />
      ) : null}
      {open?.action === "delete" ? (
        <ConfirmDialog
          title="删除世界"
          testId="delete-confirm"
          text={`永久删除世界「${open.world.name}」（存档文件夹「${open.world.folder}」）？删除后无法从启动器恢复。`}
          action={`永久删除「${open.world.name}」`}
          onClose={close}
          onConfirm={async () => {
            const text = await deleteWorld(instance.id, open.world.folder);
            setNotice(`${text}：${open.world.name}`);
            close();
            reload();
          }}
        />
      ) : null}
    </>
  );
}
