import { SECTIONS, type SectionId } from "./sections";

interface Props {
  current: SectionId;
  runningJobs: number;
  onToggleJobs: () => void;
}

export function Sidebar({ current, runningJobs, onToggleJobs }: Props) {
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
              {section.label}
            </a>
          </li>
        ))}
      </ul>
      <button type="button" class="sidebar-jobs" onClick={onToggleJobs} data-testid="jobs-toggle">
        任务{runningJobs > 0 ? <span class="sidebar-badge">{runningJobs}</span> : null}
      </button>
    </nav>
  );
}
