/*
 * Writes an nginx configuration into the test PKI's folder, starts nginx on a loopback port and
 * waits until that port accepts connections. The constructor does all of this and sets pid_ just
 * when a connection succeeds, so the object counts as running from then on. overrides then gives
 * the connection redirects and CA file that lead a client to this server under its test host
 * names.
 */
#include "tests/fakes/nginx_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace quendari::fakes {
namespace {

// A port nobody listens on right now (nginx cannot report one it picked).
int free_port() {
  // The port in addr is left at 0, which lets the kernel pick a free one; getsockname then reads
  // the choice. A failure yields 0.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NginxServer::NginxServer(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {
  pki_ = make_test_pki(hosts_);
  dir_ = pki_.dir;
  root_ = dir_ / "root";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(dir_ / "temp");
  // free_port gives its port up before nginx binds it, so another process can take it in between.
  // A new attempt picks a new port and rewrites the configuration.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = free_port();
    const auto conf = dir_ / "nginx.conf";
    // With the daemon and master process off, nginx stays the one process spawned here, so its pid
    // is the right one to signal and reap. The temporary stream closes at the end of the
    // statement, so the file is complete before nginx reads it.
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        << "error_log " << (dir_ / "error.log").string() << " warn;\n"
                        << "pid " << (dir_ / "nginx.pid").string() << ";\n"
                        << "events { worker_connections 256; }\n"
                        << "http {\n  access_log off;\n"
                        << "  client_body_temp_path " << (dir_ / "temp").string() << ";\n"
                        << "  proxy_temp_path " << (dir_ / "temp").string() << ";\n"
                        << "  fastcgi_temp_path " << (dir_ / "temp").string() << ";\n"
                        << "  uwsgi_temp_path " << (dir_ / "temp").string() << ";\n"
                        << "  scgi_temp_path " << (dir_ / "temp").string() << ";\n"
                        << "  server {\n    listen 127.0.0.1:" << port_ << " ssl http2;\n"
                        << "    ssl_certificate " << pki_.cert_pem.string() << ";\n"
                        << "    ssl_certificate_key " << pki_.key_pem.string() << ";\n"
                        << "    root " << root_.string() << ";\n  }\n}\n";
    std::string conf_text = conf.string();
    std::string prefix = dir_.string() + "/";
    const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", conf_text.c_str(), nullptr};
    pid_t pid = -1;
    // A failed spawn ends the constructor at once, since another port would not help.
    if (::posix_spawnp(&pid, "nginx", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      error_ = "nginx not found";
      return;
    }
    // 500 tries with 10 ms pauses give each attempt about 5 seconds.
    for (int i = 0; i < 500; ++i) {
      if (accepts(port_)) {
        pid_ = pid;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // exited: port taken, try another
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      std::ifstream log(dir_ / "error.log");
      error_.assign(std::istreambuf_iterator<char>(log), {});
    }
  }
}

NginxServer::~NginxServer() {
  // The check matters because pid_ starts at -1, and kill with -1 would signal every process the
  // user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

state::NetOverrides NginxServer::overrides() const {
  state::NetOverrides o;
  for (const auto& host : hosts_) o.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
  o.extra_ca_file = pki_.ca_pem.string();
  return o;
}

}  // namespace quendari::fakes
