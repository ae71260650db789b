// One instance: the launch button and its run log, launch options, content
// folders, video settings and management, one tab each.
import { useState } from "preact/hooks";

import type { Instance } from "../../api/types";
import { ContentSection } from "./content_section";
import { DeleteDialog } from "./delete_dialog";
import { lastPlayedText, versionWords } from "./instance_list";
import { LaunchOptionsSection } from "./launch_options_section";
import { ManageSection } from "./manage_section";
import { RunPanel } from "./run_panel";
import { VideoSection } from "./video_section";
import { Tabs } from "../../frame/tabs";

const TABS = [
  ["run", "运行"],
  ["options", "启动选项"],
  ["content", "内容"],
  ["video", "视频"],
  ["manage", "管理"],
] as const;
type Tab = (typeof TABS)[number][0];

interface Props {
  instance: Instance;
  running: boolean;
  lastExit: number | null | undefined;
  onBack: () => void;
  onRunning: (running: boolean) => void;
  onChanged: () => void;
  onGone: () => void;
}

export function InstancePage({ instance, running, lastExit, onBack, onRunning, onChanged, onGone }: Props) {
  const [tab, setTab] = useState<Tab>("run");
  const [deleting, setDeleting] = useState(false);
  return (
    <section class="page instance-page" data-testid="instance-page" data-instance={instance.id}>
      <header class="page-header instance-head">
        <button type="button" class="button button-small" onClick={onBack}>
          ← 全部实例
        </button>
        <h1 class="page-title" title={instance.name}>
          {instance.name}
        </h1>
      </header>
      <p class="page-note">
        <span title={instance.version}>{versionWords(instance)}</span> · {lastPlayedText(instance.last_played)}
      </p>
      <Tabs label="实例页面" tabs={TABS} current={tab} onSelect={setTab} />
      {tab === "run" ? <RunPanel instance={instance} running={running} lastExit={lastExit} onRunning={onRunning} /> : null}
      {tab === "options" ? <LaunchOptionsSection instance={instance} /> : null}
      {tab === "content" ? <ContentSection instance={instance} /> : null}
      {tab === "video" ? <VideoSection instance={instance} /> : null}
      {tab === "manage" ? (
        <ManageSection key={`${instance.name}-${instance.memory_mb}`} instance={instance} running={running} onChanged={onChanged} onArchived={onGone} onDelete={() => setDeleting(true)} />
      ) : null}
      {deleting ? (
        <DeleteDialog
          instance={instance}
          onClose={() => setDeleting(false)}
          onDeleted={() => {
            setDeleting(false);
            onGone();
          }}
        />
      ) : null}
    </section>
  );
}
