/*
 * Finds out whether a given Java starts with given collector flags, and remembers the answer in a
 * small JSON file. gc_capability makes a key from the Java file and the flags, looks it up, and
 * only on a miss runs probe_gc_capability and writes the file back. Just the definite outcomes,
 * passed and failed, are stored; one that did not run counts as "no" this time and is tried again
 * on the next call.
 */
#include "launch/gc_probe.hpp"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "core/utf8.hpp"
#include "platform/child_process.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"

namespace quendari::launch {

namespace {

// The argument list as a bracketed list of quoted texts.
std::string quoted_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : args[i]) {
      // Escaping keeps different lists apart: without it the single argument a", "b would read the
      // same as the two arguments a and b.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

// The cache as stored, or empty when it is missing, too large or unreadable.
GcProbeCache load_cache(const std::filesystem::path& file) {
  struct stat st{};
  // The size is checked before anything is read, so an oversized file costs no memory.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kGcProbeCacheMaxBytes)
    return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // If the file shrank after stat, only the bytes really read are parsed.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return read_gc_probe_cache(text);
}

}  // namespace

std::string gc_probe_key(const std::filesystem::path& java, std::uint32_t java_major,
                         const std::vector<std::string>& args) {
  std::uint64_t modified_ns = 0;
  std::uint64_t size = 0;
  struct stat st{};
  if (::stat(java.c_str(), &st) == 0) {
    // A time before 1970 stays 0, since a negative value would wrap around in the unsigned type.
    if (st.st_mtim.tv_sec >= 0)
      modified_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    size = static_cast<std::uint64_t>(st.st_size);
  }
  // An unreadable /nonexistent/java with major 17 and one ZGC flag hashes the text
  // gc-v1|/nonexistent/java|0|0|17|["-XX:+UseZGC"]. Changing this layout makes every stored answer
  // unreachable.
  return sha256_hex(fmt::format("gc-v1|{}|{}|{}|{}|{}", utf8_lossy(java.native()), modified_ns, size, java_major,
                                quoted_list(args)));
}

GcProbeCache read_gc_probe_cache(std::string_view text) {
  // With exceptions off, broken JSON comes back as a discarded value instead of being thrown.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto entries = doc.find("entries");
  if (entries == doc.end() || !entries->is_object()) return {};
  GcProbeCache cache;
  for (const auto& [key, value] : entries->items()) {
    // One value that is not a boolean discards the whole cache, which costs new probes but never
    // yields a half-read one.
    if (!value.is_boolean()) return {};
    cache[key] = value.get<bool>();
  }
  return cache;
}

std::string write_gc_probe_cache(const GcProbeCache& cache) {
  // Keys of a plain json object are kept in ascending byte order.
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& [key, passed] : cache) entries[key] = passed;
  nlohmann::json doc = nlohmann::json::object();
  doc["entries"] = std::move(entries);
  return doc.dump();
}

ProbeOutcome probe_gc_capability(const std::filesystem::path& java, const std::vector<std::string>& args,
                                 const std::filesystem::path& work_dir, std::chrono::milliseconds limit) {
  platform::ChildCommand command;
  command.program = java;
  command.args = args;
  // The heap stays small for a quick start, and -version makes Java exit by itself once the
  // virtual machine has started with the flags.
  for (const char* extra : {"-Xms16M", "-Xmx64M", "-version"}) command.args.emplace_back(extra);
  command.cwd = work_dir;
  // The probe must test the flags alone, not what the user's variables add.
  command.unset_env = {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS"};
  platform::ChildLimits limits;
  limits.deadline = limit;
  limits.tail_bytes = 0;
  auto outcome = platform::run_child_process(command, limits);
  if (!outcome) return ProbeOutcome::not_run;
  // A crash by signal is an answer about the flags and counts as failed; a timeout or a cancel
  // says nothing about them.
  switch (outcome->end) {
    case platform::ChildOutcome::End::exited:
      return outcome->exit_code == 0 ? ProbeOutcome::passed : ProbeOutcome::failed;
    case platform::ChildOutcome::End::signalled:
      return ProbeOutcome::failed;
    case platform::ChildOutcome::End::timed_out:
    case platform::ChildOutcome::End::cancelled:
      return ProbeOutcome::not_run;
  }
  return ProbeOutcome::not_run;
}

bool gc_capability(state::AppState& state, const std::filesystem::path& java, std::uint32_t java_major,
                   const std::vector<std::string>& args) {
  const std::string key = gc_probe_key(java, java_major, args);
  auto file = state::confine_relative_path(state.data_dir, "runtime/gc-capabilities.json");
  if (!file) return false;
  GcProbeCache cache = load_cache(*file);
  // A stored false is an answer too and is returned without a new probe.
  if (const auto known = cache.find(key); known != cache.end()) return known->second;

  std::error_code ec;
  // The directory must exist before the probe, which uses it as its working directory, and before
  // the cache is written there.
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return false;
  const ProbeOutcome outcome = probe_gc_capability(java, args, file->parent_path(), state.timeouts.gc_probe);
  if (outcome == ProbeOutcome::not_run) return false;
  const bool passed = outcome == ProbeOutcome::passed;
  while (cache.size() >= kGcProbeCacheMaxEntries) cache.erase(cache.begin());
  // The key is new at this point and room was made above, so the cache does not grow past its
  // limit: 32 entries become 31, then 32 again.
  cache[key] = passed;
  // A cache that cannot be written only costs a probe next time.
  (void)state::write_file_atomically(*file, write_gc_probe_cache(cache));
  return passed;
}

}  // namespace quendari::launch
