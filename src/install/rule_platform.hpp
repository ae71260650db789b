#pragma once
// The machine as version-record rules and native libraries see it. One value
// holds all of it so that tests can evaluate the same records as another
// system would (the records in circulation were written for Windows first).
#include <functional>
#include <string>

namespace quendari::install {

struct RulePlatform {
  std::string os_name;                      // compared exactly with a rule's os.name and the natives key
  std::string arch;                         // searched by a rule's os.arch pattern
  std::function<std::string()> os_version;  // searched by os.version; asked for on each evaluation
};

// This machine: "linux", "x86_64" and the running kernel's release.
const RulePlatform& host_rule_platform();

}  // namespace quendari::install
