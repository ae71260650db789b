/*
 * Starts a D-Bus session bus and a gnome-keyring daemon of its own, with their files in a
 * temporary folder, so tests do not use the user's keyring. The bus comes first because its
 * address goes into the daemon's environment. The constructor returns once the default collection
 * can be found, after which secret_tool can run commands against it. The destructor stops the bus,
 * and the keyring daemon goes with it.
 */
#include "tests/fakes/private_keyring.hpp"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quendari::fakes {

PrivateKeyring::PrivateKeyring() {
  // A bus that activates nothing: a keyring daemon started on demand would
  // race ours for the service name and hold no unlocked keyring.
  const auto config = dir_.path() / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=" << dir_.path().string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  auto env = current_environment();
  // With --fork the command returns once the bus runs in the background, so run_child can finish.
  // The address and the pid arrive on standard output, one per line.
  auto bus = run_child({"dbus-daemon", "--config-file=" + config.string(), "--fork", "--print-address=1",
                        "--print-pid=1"},
                       env);
  std::istringstream lines(bus.out);
  std::string pid_text;
  if (bus.exit_code != 0 || !std::getline(lines, address_) || !std::getline(lines, pid_text))
    throw std::runtime_error("dbus-daemon did not start: " + bus.err);
  bus_pid_ = std::stoi(pid_text);
  // These changes go into a local copy handed to the children; the test process keeps its own
  // environment.
  env["DBUS_SESSION_BUS_ADDRESS"] = address_;
  env["XDG_DATA_HOME"] = (dir_.path() / "data").string();
  env["XDG_RUNTIME_DIR"] = dir_.path().string();
  // The daemon forks and stays until the bus goes away.
  auto keyring = run_child({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, env, "quendari-test\n");
  if (keyring.exit_code != 0) throw std::runtime_error("gnome-keyring-daemon did not start: " + keyring.err);
  wait_for_default_collection(env);
}

PrivateKeyring::~PrivateKeyring() {
  if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
}

ChildResult PrivateKeyring::secret_tool(const std::vector<std::string>& args, const std::string& input) const {
  auto env = current_environment();
  // Points the tool at the private bus; without this it would talk to the session bus of whoever
  // runs the tests.
  env["DBUS_SESSION_BUS_ADDRESS"] = address_;
  std::vector<std::string> argv{"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_child(argv, env, input);
}

void PrivateKeyring::wait_for_default_collection(const std::map<std::string, std::string>& env) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto alias = run_child({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                            "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                            "string:default"},
                           env);
    // A successful call is not enough: the service answers "/" while no default collection exists,
    // so the reply must contain a collection path.
    if (alias.exit_code == 0 && alias.out.find("/collection/") != std::string::npos) return;
    // Checked after a probe, so at least one is made, and the error can quote the last one.
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the keyring daemon did not come up: " + alias.err);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quendari::fakes
