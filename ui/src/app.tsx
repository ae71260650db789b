// The application frame: the launcher's own title bar, the sidebar, the
// current section's page and the jobs panel.
import { useEffect, useState } from "preact/hooks";

import { TitleBar } from "./frame/title_bar";
import { JobsContext } from "./jobs/jobs_context";
import { JobsPanel } from "./jobs/jobs_panel";
import { useJobs } from "./jobs/use_jobs";
import { followLauncherOpen } from "./nav/follow_launcher_open";
import { sectionFromHash, type SectionId } from "./nav/sections";
import { Sidebar } from "./nav/sidebar";
import { AccountsPage } from "./pages/accounts/accounts_page";
import { AssistantPage } from "./pages/assistant/assistant_page";
import { AssistantContext, useAssistantState } from "./pages/assistant/use_assistant";
import { ContentPage } from "./pages/content/content_page";
import { HomePage } from "./pages/home_page";
import { FailurePanel } from "./pages/instances/failure_panel";
import { InstancesPage } from "./pages/instances/instances_page";
import { InstallsContext, useInstallsState } from "./pages/instances/use_installs";
import { DropLayer } from "./pages/import/drop_layer";
import { SettingsPage } from "./pages/settings_page";
import { VersionsPage } from "./pages/versions_page";
import { WorldsPage } from "./pages/worlds/worlds_page";
import { BackupPage } from "./pages/backup/backup_page";
import { MultiplayerPage } from "./pages/multiplayer/multiplayer_page";
import { ShutdownBanner } from "./pages/multiplayer/shutdown_banner";
import { ThemesPage } from "./pages/themes/themes_page";
import { UpdatesPage } from "./pages/updates/updates_page";
import { UpdateContext, useUpdateState } from "./pages/updates/use_update";
import { pageNameOf } from "./themes/page_names";
import { InstanceOpenContext, PageBackdrop } from "./themes/page_backdrop";
import { selectedTheme } from "./themes/theme_model";
import { ThemeLibraryContext, useThemeLibraryState } from "./themes/use_theme_library";

function Page({ id }: { id: SectionId }) {
  if (id === "home") return <HomePage />;
  if (id === "instances") return <InstancesPage />;
  if (id === "versions") return <VersionsPage />;
  if (id === "accounts") return <AccountsPage />;
  if (id === "content") return <ContentPage />;
  if (id === "worlds") return <WorldsPage />;
  if (id === "settings") return <SettingsPage />;
  if (id === "multiplayer") return <MultiplayerPage />;
  if (id === "backup") return <BackupPage />;
  if (id === "themes") return <ThemesPage />;
  if (id === "updates") return <UpdatesPage />;
  if (id === "assistant") return <AssistantPage />;
  // Every section has its page: a new one that has none fails to compile here.
  const unknown: never = id;
  return unknown;
}

export function App() {
  const [section, setSection] = useState<SectionId>(sectionFromHash(window.location.hash));
  const { jobs, cancel, cancelError, fresh, clearFinished } = useJobs();
  const installs = useInstallsState(jobs);
  const [jobsOpen, setJobsOpen] = useState(false);
  const themes = useThemeLibraryState();
  const update = useUpdateState();
  const [instanceOpen, setInstanceOpen] = useState(false);
  const assistant = useAssistantState();

  useEffect(followLauncherOpen, []);

  useEffect(() => {
    const onHash = () => {
      setSection(sectionFromHash(window.location.hash));
      setInstanceOpen(false);
    };
    window.addEventListener("hashchange", onHash);
    // The address may have moved between the first render and this listener
    // (a link followed while the window's page was still settling).
    setSection(sectionFromHash(window.location.hash));
    return () => window.removeEventListener("hashchange", onHash);
  }, []);

  // A job that starts shows itself.
  useEffect(() => {
    if (fresh > 0) setJobsOpen(true);
  }, [fresh]);

  const running = jobs.filter((job) => !job.done).length;
  const pageName = pageNameOf(section, instanceOpen);
  const background = (pageName && selectedTheme(themes.library).backgrounds?.[pageName]) || null;
  return (
    <JobsContext.Provider value={{ jobs, cancel: (id) => void cancel(id) }}>
      <InstallsContext.Provider value={installs}>
      <ThemeLibraryContext.Provider value={themes}>
      <UpdateContext.Provider value={update}>
      <InstanceOpenContext.Provider value={setInstanceOpen}>
      <AssistantContext.Provider value={assistant}>
        <div class="app-shell">
          <TitleBar />
          <ShutdownBanner />
          <div class="app-body">
            <Sidebar
              current={section}
              runningJobs={running}
              marked={update.newer ? ["updates"] : []}
              onToggleJobs={() => setJobsOpen((open) => !open)}
            />
            <div class="page-stage">
              <PageBackdrop background={background} />
              <main class={`page-area${background ? " page-area-over-picture" : ""}`} key={section}>
                <Page id={section} />
              </main>
            </div>
            <JobsPanel
              jobs={jobs}
              open={jobsOpen}
              cancelError={cancelError}
              onCancel={(id) => void cancel(id)}
              onClearFinished={clearFinished}
              onClose={() => setJobsOpen(false)}
            />
          </div>
          <FailurePanel />
          <DropLayer />
        </div>
      </AssistantContext.Provider>
      </InstanceOpenContext.Provider>
      </UpdateContext.Provider>
      </ThemeLibraryContext.Provider>
      </InstallsContext.Provider>
    </JobsContext.Provider>
  );
}
