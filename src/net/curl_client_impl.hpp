#pragma once
// Inside of Client and Transfer: the curl handles. Only the client's own
// sources include this.
#include <array>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "net/http_client.hpp"

namespace quendari::net {

// The connection pool, name cache and TLS session cache that all copies of one
// Client share across threads.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  CURLSH* get() const { return share_; }
  bool ok() const { return share_ != nullptr; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct Client::Impl {
  ClientConfig config;
  // Trust: a hashed certificate folder (looked up per issuer, so a new
  // connection does not parse the whole system bundle) plus an optional file;
  // or a PEM bundle in memory; or, all empty, the library's defaults.
  std::string ca_path;
  std::string ca_file;
  std::string ca_bundle;
  curl_slist* connect_to = nullptr;
  CurlShare share;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { curl_slist_free_all(connect_to); }
};

// Makes sure curl_global_init ran once in this process.
bool curl_ready();

}  // namespace quendari::net
