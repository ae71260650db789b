// The jobs the page has heard of, shared by the frame's panel and the pages
// that show a job where its result will appear (an installing instance card).
import { createContext } from "preact";
import { useContext } from "preact/hooks";

import type { JobView } from "./job_list";

export interface JobsValue {
  jobs: JobView[];
  cancel: (id: string) => void;
}

export const JobsContext = createContext<JobsValue>({ jobs: [], cancel: () => undefined });

export const useJobsContext = () => useContext(JobsContext);
