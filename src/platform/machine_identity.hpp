#pragma once
// The machine's hardware identity as the firmware reports it: the product UUID
// and serial number from the DMI tables, or the system's machine id where the
// firmware's UUID cannot be read (containers, boards without DMI).
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace quendari::platform {

struct MachineIdentity {
  std::string uuid;    // as read, untrimmed
  std::string serial;  // may be empty
};

// Reads the identity below `root` (the file system root in production):
// sys/class/dmi/id/product_uuid with product_serial where readable, else
// etc/machine-id with no serial. Fails when none of them can be read.
Result<MachineIdentity> read_machine_identity(const std::filesystem::path& root = "/");

// Runs `read` on a blocking worker and gives up after `limit`, so a hanging
// firmware interface never holds the caller.
Result<MachineIdentity> read_machine_identity_within(std::chrono::milliseconds limit,
                                                     std::function<Result<MachineIdentity>()> read);

}  // namespace quendari::platform
