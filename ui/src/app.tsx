// The application frame: the launcher's own title bar over the page area.
import { TitleBar } from "./frame/title_bar";

export function App() {
  return (
    <div class="app-shell">
      <TitleBar />
      <main class="page-area" />
    </div>
  );
}
