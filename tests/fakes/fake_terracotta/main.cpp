// A stand-in for the outside connection tool, run by the tests as the
// launcher runs the real one: "<program> --hmcl2 <port file>". It serves the
// tool's five paths on 127.0.0.1 and follows the JSON script named in
// QUENDARI_FAKE_TOOL_SCRIPT:
//   "exit_at_once": true              ends before writing anything
//   "port_file": "ok" | "zero" | "too_high" | "too_big" | "link" | "none"
//   "meta": {...}                     the answer of /meta
//   "states": [{...}, ...]            answers of /state/ in turn, the last repeated
//   "after_guesting", "after_scanning": [...]  the same, once that request came
// A state entry may carry "_status" (answered with that status, no body) or
// "_delay_ms" (a wait before the answer); null answers an empty body.
// Beside the port file it writes "fake-tool.json": its pid, TMPDIR and arguments.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

json read_script() {
  const char* file = std::getenv("QUENDARI_FAKE_TOOL_SCRIPT");
  if (!file) return json::object();
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto script = json::parse(text.str(), nullptr, false);
  return script.is_object() ? script : json::object();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--hmcl2") return 2;
  const fs::path port_file = argv[2];
  const json script = read_script();
  const char* tmpdir = std::getenv("TMPDIR");
  json self = {{"pid", ::getpid()}, {"tmpdir", tmpdir ? tmpdir : ""}, {"args", {argv[1], argv[2]}}};
  write_text(port_file.parent_path() / "fake-tool.json", self.dump());
  if (script.value("exit_at_once", false)) return 0;

  std::mutex mutex;
  json states = script.value("states", json::array({{{"state", "waiting"}}}));
  std::size_t next_state = 0;
  const auto answer_json = [](httplib::Response& res, const json& value) {
    res.set_content(value.is_null() ? std::string() : value.dump(), "application/json");
  };

  httplib::Server server;
  server.Get("/meta", [&](const httplib::Request&, httplib::Response& res) {
    answer_json(res, script.value("meta", json{{"version", "0.4.2"}, {"easytier_version", "v2.5.0-terracotta.2"}}));
  });
  server.Get("/state/", [&](const httplib::Request&, httplib::Response& res) {
    json state;
    {
      std::lock_guard lock(mutex);
      state = states.empty() ? json(nullptr) : states[std::min(next_state, states.size() - 1)];
      ++next_state;
    }
    if (state.is_object() && state.contains("_delay_ms"))
      std::this_thread::sleep_for(std::chrono::milliseconds(state["_delay_ms"].get<int>()));
    if (state.is_object() && state.contains("_status")) {
      res.status = state["_status"].get<int>();
      return;
    }
    answer_json(res, state);
  });
  const auto switch_to = [&](const char* key) {
    return [&, key](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      if (script.contains(key)) {
        states = script[key];
        next_state = 0;
      }
      answer_json(res, json::object());
    };
  };
  server.Get("/state/guesting", switch_to("after_guesting"));
  server.Get("/state/scanning", switch_to("after_scanning"));
  server.Get("/state/ide", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    states = json::array({{{"state", "waiting"}}});
    next_state = 0;
    answer_json(res, json::object());
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 3;
  const std::string kind = script.value("port_file", "ok");
  if (kind == "ok") write_text(port_file, json{{"port", port}}.dump());
  if (kind == "zero") write_text(port_file, R"({"port":0})");
  if (kind == "too_high") write_text(port_file, R"({"port":70000})");
  if (kind == "too_big") write_text(port_file, json{{"port", port}, {"pad", std::string(300, ' ')}}.dump());
  if (kind == "link") {
    write_text(port_file.parent_path() / "real-port.json", json{{"port", port}}.dump());
    fs::create_symlink(port_file.parent_path() / "real-port.json", port_file);
  }
  server.listen_after_bind();
  return 0;
}
