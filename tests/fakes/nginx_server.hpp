#pragma once
// A real web server (Debian's nginx) on 127.0.0.1 serving files from a folder
// over TLS with HTTP/2 and HTTP/1.1, for the cases the in-process fake cannot
// show (HTTP/2 above all). Uses the same test CA and host names.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "tests/fakes/test_pki.hpp"

namespace quendari::fakes {

class NginxServer {
 public:
  // Serves the files under root(); hosts as for FakeServer.
  explicit NginxServer(std::vector<std::string> hosts);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // False when nginx is missing or did not come up; the reason in error().
  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& root() const { return root_; }
  int port() const { return port_; }
  state::NetOverrides overrides() const;

 private:
  std::vector<std::string> hosts_;
  TestPki pki_;
  std::filesystem::path dir_;
  std::filesystem::path root_;
  int port_ = 0;
  int pid_ = -1;
  std::string error_;
};

}  // namespace quendari::fakes
