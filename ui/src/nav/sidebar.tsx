import { NavIcon } from "./icons";
import { SECTIONS, type SectionId } from "./sections";

interface Props {
  current: SectionId;
  runningJobs: number;
  /** Sections with news, such as a newer version on the updates page. */
  marked: SectionId[];
  onToggleJobs: () => void;
}

export function Sidebar({ current, runningJobs, marked, onToggleJobs }: Props) {
  return (
    <nav class="sidebar" aria-label="主导航">
      <ul class="sidebar-list">
        {SECTIONS.map((section) => (
          <li key={section.id}>
            <a
              href={`#/${section.id}`}
              class={`sidebar-link${section.id === current ? " sidebar-link-current" : ""}`}
              aria-current={section.id === current ? "page" : undefined}
              data-section={section.id}
            >
              <NavIcon name={section.id} />
              <span class="sidebar-label">{section.label}</span>
              {marked.includes(section.id) ? <span class="sidebar-dot" data-testid={`marked-${section.id}`} aria-label="有新版本" /> : null}
            </a>
          </li>
        ))}
      </ul>
      <button type="button" class="sidebar-jobs" onClick={onToggleJobs} data-testid="jobs-toggle">
        <NavIcon name="jobs" />
        <span class="sidebar-label">任务</span>
        {runningJobs > 0 ? <span class="sidebar-badge">{runningJobs}</span> : null}
      </button>
    </nav>
  );
}
