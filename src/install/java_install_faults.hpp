#pragma once
// Fault injection for the Java installation. Tests run as root, where a
// read-only folder or a runtime held open cannot be provoked, so they ask a
// step to fail with an error number. Nothing else sets it.
#include <filesystem>
#include <functional>

namespace quendari::install {

enum class JavaInstallStep { probe_write, move_target_aside, move_staging_in, restore_backup };

// Answers the error number a step should fail with (0: go on). Empty: no faults.
using JavaInstallFault = std::function<int(JavaInstallStep step, const std::filesystem::path& path)>;
void set_java_install_fault(JavaInstallFault fault);

// The error number injected for this step, or 0.
int java_install_fault(JavaInstallStep step, const std::filesystem::path& path);

}  // namespace quendari::install
