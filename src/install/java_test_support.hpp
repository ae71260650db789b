#pragma once
// Fake Java executables for tests: shell scripts that answer "-version" the
// way a runtime would, and a scoped environment variable.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quendari::install::testing {

// The machine's real OpenJDK 17.
inline const std::filesystem::path kRealJdk17 = "/usr/lib/jvm/java-17-openjdk-amd64";

// An executable script at `file` running `body` under /bin/sh.
inline void write_script(const std::filesystem::path& file, const std::string& body) {
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  ::chmod(file.c_str(), 0755);
}

// A java that prints the banner of `version` ("1.8.0_401", "21") on standard error.
inline void write_fake_java(const std::filesystem::path& file, const std::string& version) {
  write_script(file, "echo 'openjdk version \"" + version + "\" 2024-01-16' >&2\necho 'OpenJDK Runtime Environment' >&2");
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quendari::install::testing
