// The application frame: the launcher's own title bar, the sidebar, the
// current section's page and the jobs panel.
import { useEffect, useState } from "preact/hooks";

import { TitleBar } from "./frame/title_bar";
import { JobsContext } from "./jobs/jobs_context";
import { JobsPanel } from "./jobs/jobs_panel";
import { useJobs } from "./jobs/use_jobs";
import { SECTIONS, sectionFromHash, type SectionId } from "./nav/sections";
import { Sidebar } from "./nav/sidebar";
import { AccountsPage } from "./pages/accounts/accounts_page";
import { ContentPage } from "./pages/content/content_page";
import { HomePage } from "./pages/home_page";
import { FailurePanel } from "./pages/instances/failure_panel";
import { InstancesPage } from "./pages/instances/instances_page";
import { InstallsContext, useInstallsState } from "./pages/instances/use_installs";
import { SettingsPage } from "./pages/settings_page";
import { UnavailablePage } from "./pages/unavailable_page";
import { VersionsPage } from "./pages/versions_page";
import { WorldsPage } from "./pages/worlds/worlds_page";

function Page({ id }: { id: SectionId }) {
  if (id === "home") return <HomePage />;
  if (id === "instances") return <InstancesPage />;
  if (id === "versions") return <VersionsPage />;
  if (id === "accounts") return <AccountsPage />;
  if (id === "content") return <ContentPage />;
  if (id === "worlds") return <WorldsPage />;
  if (id === "settings") return <SettingsPage />;
  return <UnavailablePage section={SECTIONS.find((section) => section.id === id)!} />;
}

export function App() {
  const [section, setSection] = useState<SectionId>(sectionFromHash(window.location.hash));
  const { jobs, cancel, cancelError, fresh, clearFinished } = useJobs();
  const installs = useInstallsState(jobs);
  const [jobsOpen, setJobsOpen] = useState(false);

  useEffect(() => {
    const onHash = () => setSection(sectionFromHash(window.location.hash));
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, []);

  // A job that starts shows itself.
  useEffect(() => {
    if (fresh > 0) setJobsOpen(true);
  }, [fresh]);

  const running = jobs.filter((job) => !job.done).length;
  return (
    <JobsContext.Provider value={{ jobs, cancel: (id) => void cancel(id) }}>
      <InstallsContext.Provider value={installs}>
        <div class="app-shell">
          <TitleBar />
          <div class="app-body">
            <Sidebar current={section} runningJobs={running} onToggleJobs={() => setJobsOpen((open) => !open)} />
            <main class="page-area" key={section}>
              <Page id={section} />
            </main>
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
        </div>
      </InstallsContext.Provider>
    </JobsContext.Provider>
  );
}
