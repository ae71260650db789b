/*
 * Brings up one child copy of the tool and hands it over only after it has proved its version and
 * idleness over local HTTP. ensure_terracotta takes the process-wide slot, installs the release,
 * starts the child, polls for its port file and then queries it through terracotta_request. Once
 * the session object exists it owns the child and the slot, so each later failure cleans up simply
 * by returning. Requests need the port first, because the base URL is empty until then.
 */
#include "multiplayer/tool_session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "multiplayer/tool_files.hpp"
#include "multiplayer/tool_stop.hpp"
#include "platform/tool_lock_probe.hpp"
#include "state/app_http_client.hpp"

namespace quendari::multiplayer {

namespace fs = std::filesystem;
using nlohmann::json;
using steady = std::chrono::steady_clock;

// What a session takes over at construction. base_url starts empty, since the port is known only
// after the child has run for a while.
struct TerracottaSession::Parts {
  platform::BoundChild child;
  net::Client client;
  std::string base_url;
  fs::path session_dir;
  fs::path port_file;
  std::shared_ptr<void> slot;
};

namespace {

constexpr std::size_t kPortFileLimit = 256;
constexpr std::size_t kAnswerLimit = 65536;

// The one session the launcher may hold; taken without waiting.
std::atomic<bool> session_slot_taken{false};

// Null means the slot is taken. The deleter clears the flag, so the slot is freed wherever the
// last owner goes away, including on an early return. The dummy int only makes the pointer
// non-null, so that success can be told from refusal.
std::shared_ptr<void> take_session_slot() {
  bool expected = false;
  if (!session_slot_taken.compare_exchange_strong(expected, true)) return nullptr;
  return std::shared_ptr<void>(new int(0), [](void* p) {
    delete static_cast<int*>(p);
    session_slot_taken.store(false);
  });
}

// Only a lock known to be free passes; a state that can't be determined is refused like a held
// one.
Status check_standalone_tool() {
  switch (platform::probe_tool_lock(platform::standalone_tool_lock_path())) {
    case platform::ToolLock::free: return ok();
    case platform::ToolLock::held: return fail(kToolStandaloneRunning);
    case platform::ToolLock::link: return fail(kToolLockIsLink);
    case platform::ToolLock::unknown: break;
  }
  return fail(kToolLockUnknown);
}

std::string session_id_hex() {
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return id;
}

// The port the tool wrote: a regular file (no link) of at most 256 bytes
// holding {"port": 1..65535}; nothing otherwise.
std::optional<std::uint16_t> read_port_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO at this path from
  // hanging the launcher. The checks then use fstat on the open descriptor, so the file examined
  // is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kPortFileLimit) {
    // Room for one byte over the limit: a file that grew after fstat yields 257 bytes and is
    // refused below instead of being silently cut.
    text.resize(kPortFileLimit + 1);
    const ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  if (text.empty() || text.size() > kPortFileLimit) return std::nullopt;
  // Parsing without exceptions turns a half-written file into a discarded value. That is no
  // object, so the result is nothing and the caller's next poll tries again.
  const auto value = json::parse(text, nullptr, false);
  if (!value.is_object() || !value.contains("port") || !value["port"].is_number_integer()) return std::nullopt;
  const auto port = value["port"].get<std::int64_t>();
  // Checked while still 64 bits wide: narrowed first, 70000 would become the valid-looking port
  // 4464.
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. "/" is 0x2F,
  // giving index 2 and 15 and thus %2F. The unsigned type matters, as isalnum and the shifts must
  // not see negative values.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Result<net::Client> control_http_client(std::chrono::milliseconds limit) {
  // Loopback only: no proxy, no redirect, no connect-to entries.
  return net::ClientBuilder(net::ClientConfig{})
      .no_proxy()
      .redirects(net::RedirectPolicy::none())
      .request_timeout(limit)
      .connect_timeout(limit)
      .build();
}

}  // namespace

ToolSessionWaits tool_session_waits(const Timeouts& timeouts) {
  ToolSessionWaits waits;
  waits.install.request = timeouts.tool_download;
  waits.install.body = timeouts.tool_download_body;
  waits.install.poll = timeouts.tool_poll;
  waits.port_file = timeouts.tool_port_file;
  waits.port_poll = timeouts.tool_port_poll;
  waits.control = timeouts.tool_control;
  return waits;
}

TerracottaSession::TerracottaSession(Parts parts)
    : child_(std::move(parts.child)),
      client_(std::move(parts.client)),
      base_url_(std::move(parts.base_url)),
      session_dir_(std::move(parts.session_dir)),
      port_file_(std::move(parts.port_file)),
      slot_(std::move(parts.slot)) {}

// The body runs before the members are destroyed, so the child is dead and its port file deleted
// before slot_ lets another session begin. Killing first also means the child can't write the file
// again after its removal.
TerracottaSession::~TerracottaSession() {
  child_.kill_and_reap();
  std::error_code ignored;
  fs::remove(port_file_, ignored);
}

// Call only after set_port. The path is appended as given and only the query is encoded: pairs (a,
// "x y") and (b, "1") give "?a=x%20y&b=1".
Result<json> terracotta_request(const TerracottaSession& session, std::string_view path,
                                const std::vector<std::pair<std::string, std::string>>& query) {
  std::string url = session.base_url() + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i)
    url += (i == 0 ? "?" : "&") + url_encode(query[i].first) + "=" + url_encode(query[i].second);
  auto transfer = session.client().open(net::Request::get(url));
  if (!transfer) return fail(kToolNoAnswer);
  if (transfer->head().status < 200 || transfer->head().status > 299) return fail(kToolRefusedRequest);
  std::string body;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return fail(kToolAnswerInterrupted);
    if (!*piece) break;
    // Tested before appending, so the body never exceeds 65536 bytes: 65000 held plus a piece of
    // 1000 is refused, while exactly 65536 passes.
    if (body.size() + (*piece)->size() > kAnswerLimit) return fail(kToolAnswerTooLarge);
    body.append(**piece);
  }
  // Empty text is not valid JSON, so without this line a bodiless success would be reported as an
  // invalid answer.
  if (body.empty()) return json(nullptr);
  auto value = json::parse(body, nullptr, false);
  if (value.is_discarded()) return fail(kToolAnswerInvalid);
  return value;
}

Result<ToolSession> ensure_terracotta(const state::AppState& state, const runtime::CancelFlag& cancel,
                                      const ToolSessionWaits& waits, std::optional<LanCheck> lan) {
  const auto release = pinned_terracotta_release();
  if (!release) return fail(kNoReviewedTool);
  auto slot = take_session_slot();
  if (!slot) return fail(kToolSessionBusy);
  // Ended before the LAN check moves into the session.
  auto stop = std::make_unique<ToolStop>(cancel, lan ? &*lan : nullptr, waits.install.poll);
  Q_TRY(check_standalone_tool());
  Q_TRY(stop->check());

  auto shared_client = state::app_http_client(state);
  if (!shared_client) return fail(shared_client.error());
  // The installer gets the stop flag rather than the caller's cancel flag, so a failed LAN round
  // halts a download too. It reports both causes as cancelled, and reason() then puts the LAN
  // message back.
  auto installed = install_terracotta(state.data_dir, *shared_client, *release, stop->flag(), waits.install);
  if (!installed) return fail(installed.error() == kToolCancelled ? stop->reason() : installed.error());
  Q_TRY(stop->check());
  // Asked again because the install may have taken long enough for the user to start a copy by
  // hand.
  Q_TRY(check_standalone_tool());

  const auto runtime_dir = state.data_dir / "components" / "terracotta" / "runtime";
  Q_TRY(ensure_plain_dir(runtime_dir));
  const auto session_dir = runtime_dir / session_id_hex();
  Q_TRY(ensure_plain_dir(session_dir));
  const auto port_file = session_dir / "port.json";

  platform::BoundChildCommand command;
  // The first entry of the release's member list is the program that gets run, so the order of
  // that list matters.
  command.program = *installed / release->members.front().name;
  command.args = {"--hmcl2", port_file.string()};
  command.cwd = *installed;
  // The child's temporary folder is its own, so it never meets a hand-started copy's lock.
  command.set_env = {{"TEMP", session_dir.string()}, {"TMP", session_dir.string()}, {"TMPDIR", session_dir.string()}};
  const auto started = steady::now();
  auto child = platform::BoundChild::start(command);
  if (!child) return fail(kToolStartFailed);
  auto client = control_http_client(waits.control);
  if (!client) return fail(client.error());

  // From here the session owns the child and the slot; any return before the end kills the child,
  // deletes the port file and frees the slot.
  auto session = std::make_unique<TerracottaSession>(
      TerracottaSession::Parts{std::move(*child), std::move(*client), std::string(), session_dir, port_file,
                               std::move(slot)});
  std::optional<std::uint16_t> port;
  // An exit is looked for before the port file, so a dead child fails at once instead of using up
  // the wait. An unusable file counts as not written yet. The time limit comes after the read, so
  // the file is tried at least once; the defaults of 20000 ms and 100 ms allow roughly 200 tries.
  for (;;) {
    Q_TRY(stop->check());
    auto exited = session->child().exited();
    if (!exited) return fail(exited.error());
    if (*exited) return fail(kToolExitedAtStart);
    port = read_port_file(port_file);
    if (port) break;
    if (steady::now() - started > waits.port_file) return fail(kToolStartTimeout);
    std::this_thread::sleep_for(waits.port_poll);
  }
  session->set_port(*port);
  auto& ready = session;

  auto meta = terracotta_request(*ready, "/meta");
  if (!meta) return fail(meta.error());
  // A missing or non-string field reads as a lone newline, which matches neither "waiting" nor any
  // sensible version, so it is refused like a wrong value.
  const auto text_of = [](const json& value, const char* key) {
    return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>()
                                                                              : std::string("\n");
  };
  if (text_of(*meta, "version") != release->version || text_of(*meta, "easytier_version") != release->library_version)
    return fail(kToolVersionRefused);
  auto idle = terracotta_request(*ready, "/state/");
  if (!idle) return fail(idle.error());
  if (text_of(*idle, "state") != "waiting") return fail(kToolNotIdle);
  // Joins the helper thread, which reads lan through a pointer; moving lan while it still ran
  // would be a data race.
  stop.reset();
  if (lan) ready->hold_lan_check(std::move(*lan));
  // ready is a reference, so the move must be spelled out; a unique_ptr can't be copied.
  return std::move(ready);
}

}  // namespace quendari::multiplayer
