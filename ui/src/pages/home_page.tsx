// Home: the road to playing. On a fresh data folder a checklist (account,
// instance, first game); afterwards the instance to play with a large start
// button, the others as rows with their own, and what the launcher sees.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";

import type { Instance, MemoryPressure, Snapshot } from "../api/types";
import { useJobsContext } from "../jobs/jobs_context";
import { jobShare } from "../jobs/job_list";
import { JobMeter } from "../jobs/job_parts";
import { firstRunSteps, featuredInstance, type FirstRun } from "./home_steps";
import { lastPlayedText, versionWords } from "./instances/instance_list";
import { LaunchNotice } from "./instances/launch_notices";
import { RUN_STATE_BADGES, RUN_STATE_LABELS, runState, type LaunchAction } from "./instances/launch_state";
import { PlayButton, PlayButtonView, usePlay } from "./instances/play_button";
import { useInstallsContext } from "./instances/use_installs";
import { useInstances } from "./instances/use_instances";
import "./instances/instances.css";

const PRESSURE_LABELS: Record<MemoryPressure, string> = {
  normal: "充足",
  warning: "偏紧",
  critical: "紧张",
};

function MemoryCard({ memory }: { memory: Snapshot["memory"] }) {
  if (!memory) {
    return (
      <div class="card" data-testid="home-memory">
        <div class="card-label">内存</div>
        <div class="card-value">无法读取</div>
      </div>
    );
  }
  const used = memory.total_mb > 0 ? 1 - memory.available_mb / memory.total_mb : 0;
  return (
    <div class="card" data-testid="home-memory">
      <div class="card-label">内存</div>
      <div class="card-value">
        可用 {(memory.available_mb / 1024).toFixed(1)} GB / 共 {(memory.total_mb / 1024).toFixed(1)} GB
      </div>
      <div class={`meter meter-${memory.pressure}`} role="meter" aria-valuenow={Math.round(used * 100)} aria-valuemin={0} aria-valuemax={100}>
        <div class="meter-fill" style={{ width: `${Math.round(used * 100)}%` }} />
      </div>
      <span class={`badge badge-${memory.pressure}`}>{PRESSURE_LABELS[memory.pressure] ?? memory.pressure}</span>
    </div>
  );
}

interface PlayProps {
  running: ReadonlySet<string>;
  onRunning: (id: string) => (running: boolean) => void;
  onRefused: (action: LaunchAction) => void;
}

function Step({ done, index, title, text, children }: { done: boolean; index: number; title: string; text: string; children: ComponentChildren }) {
  return (
    <li class={`checklist-step${done ? " checklist-step-done" : ""}`} data-done={done}>
      <span class="checklist-mark" aria-hidden="true">
        {done ? "✓" : index}
      </span>
      <span class="checklist-text">
        <span class="checklist-title">
          {title}
          {done ? <span class="visually-hidden">（已完成）</span> : null}
        </span>
        <span class="list-meta">{text}</span>
      </span>
      <span class="checklist-action">{children}</span>
    </li>
  );
}

function Checklist({ steps, featured, play }: { steps: FirstRun; featured: Instance | null; play: PlayProps }) {
  const installs = useInstallsContext();
  const { jobs } = useJobsContext();
  const installing = installs.pending[0];
  const installJob = installing ? jobs.find((job) => job.id === installing.jobId) : undefined;
  return (
    <section class="card checklist-card" data-testid="first-run">
      <h2 class="section-title checklist-head">三步开始游戏</h2>
      <ol class="checklist">
        <Step done={steps.account} index={1} title="添加账号" text="离线账号只需一个玩家名；也可以登录微软或外置账号。">
          <a class={`button${steps.account ? "" : " button-primary"}`} href="#/accounts" data-testid="step-account">
            {steps.account ? "管理账号" : "添加账号"}
          </a>
        </Step>
        <Step done={steps.instance} index={2} title="创建实例" text="选一个游戏版本和加载器，启动器会下载需要的文件。">
          {installing ? (
            <span class="checklist-progress" data-testid="step-installing">
              <span class="list-meta">正在安装「{installing.name}」</span>
              <JobMeter share={installJob ? jobShare(installJob) : null} done={false} />
            </span>
          ) : (
            <a class={`button${steps.account && !steps.instance ? " button-primary" : ""}`} href="#/instances/new" data-testid="step-instance">
              新建实例
            </a>
          )}
        </Step>
        <Step done={steps.played} index={3} title="开始游戏" text={featured ? `启动「${featured.name}」。` : "有了账号和实例，就可以从这里启动。"}>
          {featured ? (
            <PlayButton instance={featured} running={play.running.has(featured.id)} onRunning={play.onRunning(featured.id)} onRefused={play.onRefused} />
          ) : (
            <button type="button" class="button" disabled>
              启动
            </button>
          )}
        </Step>
      </ol>
    </section>
  );
}

function Featured({ instance, play }: { instance: Instance; play: PlayProps }) {
  const running = play.running.has(instance.id);
  const launch = usePlay(instance, play.onRunning(instance.id), play.onRefused);
  const state = runState(running, launch.action, false);
  return (
    <section class="home-hero" data-testid="home-hero" data-instance={instance.id}>
      <span class="instance-mark home-hero-mark" aria-hidden="true">
        {instance.name.slice(0, 1).toUpperCase()}
      </span>
      <div class="home-hero-text">
        <a class="home-hero-name" href={`#/instances/${encodeURIComponent(instance.id)}`} title={instance.name}>
          {instance.name}
        </a>
        <span class="list-meta" title={instance.version}>
          {versionWords(instance)} · {lastPlayedText(instance.last_played)}
        </span>
        <span class={`badge ${RUN_STATE_BADGES[state]}`} data-testid="home-state" data-state={state}>
          {RUN_STATE_LABELS[state]}
        </span>
      </div>
      <PlayButtonView instance={instance} running={running} large play={launch} />
    </section>
  );
}

function InstanceRows({ instances, play }: { instances: Instance[]; play: PlayProps }) {
  if (instances.length === 0) return null;
  return (
    <ul class="list home-instances" data-testid="home-instances">
      {instances.map((instance) => (
        <li key={instance.id} class="list-row home-row" data-instance={instance.id} data-name={instance.name}>
          <a class="home-row-link" href={`#/instances/${encodeURIComponent(instance.id)}`}>
            <span class="list-main">{instance.name}</span>
            <span class="list-meta" title={instance.version}>
              {versionWords(instance)} · {lastPlayedText(instance.last_played)}
            </span>
          </a>
          {play.running.has(instance.id) ? <span class="badge badge-normal">运行中</span> : null}
          <PlayButton instance={instance} running={play.running.has(instance.id)} onRunning={play.onRunning(instance.id)} onRefused={play.onRefused} />
        </li>
      ))}
    </ul>
  );
}

export function HomePage() {
  const { view, snapshot, loaded, error, reload, markRunning } = useInstances();
  const [refusal, setRefusal] = useState<LaunchAction>({ state: "idle" });
  const play: PlayProps = {
    running: view.running,
    onRunning: (id) => (running) => {
      markRunning(id, running);
      reload();
    },
    onRefused: setRefusal,
  };
  const steps = snapshot ? firstRunSteps(snapshot.accounts.length, view.instances, [...view.running]) : null;
  const featured = featuredInstance(view.instances, view.running);
  const others = view.instances.filter((item) => item.id !== featured?.id);
  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">首页</h1>
      </header>
      {!loaded && !error ? <div class="page-empty">正在读取启动器状态…</div> : null}
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      <LaunchNotice action={refusal} onClose={() => setRefusal({ state: "idle" })} />
      {snapshot && steps ? <Checklist steps={steps} featured={featured} play={play} /> : null}
      {snapshot && !steps && featured ? <Featured instance={featured} play={play} /> : null}
      {snapshot && (steps ? view.instances : others).length > 0 ? (
        <>
          <h2 class="section-title">{steps ? "实例" : "其他实例"}</h2>
          <InstanceRows instances={steps ? view.instances : others} play={play} />
        </>
      ) : null}
      {snapshot ? (
        <>
          <h2 class="section-title">状态</h2>
          <div class="card-grid">
            <div class="card" data-testid="home-online">
              <div class="card-label">网络</div>
              <div class="card-value">
                <span class={`dot ${snapshot.online ? "dot-on" : "dot-off"}`} />
                {snapshot.online ? "在线" : "离线"}
              </div>
            </div>
            <div class="card">
              <div class="card-label">正在运行</div>
              <div class="card-value">{view.running.size} 个游戏</div>
            </div>
            <MemoryCard memory={snapshot.memory} />
          </div>
        </>
      ) : null}
    </section>
  );
}
