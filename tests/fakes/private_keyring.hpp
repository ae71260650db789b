#pragma once
// Test helper: a Secret Service of the test's own — a private session bus with
// a keyring daemon unlocked by a test password — so tests that store real
// items never meet each other or the user's own keyrings.
#include <map>
#include <string>
#include <vector>

#include "tests/fakes/child_process.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::fakes {

class PrivateKeyring {
 public:
  PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  ~PrivateKeyring();

  // DBUS_SESSION_BUS_ADDRESS of the private bus.
  const std::string& address() const { return address_; }

  // secret-tool against this keyring; its exit code and output.
  ChildResult secret_tool(const std::vector<std::string>& args, const std::string& input = {}) const;

 private:
  // The daemon answers on the bus a moment after it has forked.
  static void wait_for_default_collection(const std::map<std::string, std::string>& env);

  TempDir dir_;
  std::string address_;
  int bus_pid_ = -1;
};

}  // namespace quendari::fakes
