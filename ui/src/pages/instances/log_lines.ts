// The run log as the search shows it: the lines holding the words, in order.

export interface LogView {
  text: string;
  matches: number;
}

export function searchLog(log: string, query: string): LogView {
  const words = query.trim().toLowerCase();
  if (words === "") return { text: log, matches: 0 };
  const lines = log.split("\n").filter((line) => line.toLowerCase().includes(words));
  return { text: lines.join("\n"), matches: lines.length };
}
