/*
 * Plays the backup service over HTTPS on a loopback port, with all its state in memory. A device
 * registers a key, signs a challenge to get a token, then uploads with prepare, chunk and commit.
 * Each request is turned into a BackupRequest, answered by the next scripted reply for its action
 * or else by handle, logged, and then sent, delayed or cut. One mutex guards what server threads
 * share with the test's setters and getters; options, certificates and port are set before the
 * server starts.
 */
#include "tests/fakes/fake_backup_service.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

#include "backup/backup_labels.hpp"
#include "core/base64.hpp"
#include "core/build_config.hpp"
#include "core/digest_hex.hpp"
#include "core/uuid.hpp"
#include "net/url_origin.hpp"

namespace quendari::fakes {
namespace {

bool verifies(const std::string& public_key, const std::string& message, const std::string& signature_b64) {
  auto signature = base64_decode_canonical(signature_b64);
  // An Ed25519 signature is 64 bytes and a raw public key 32, so other lengths are refused before
  // OpenSSL sees them.
  if (!signature || signature->size() != 64 || public_key.size() != 32) return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing and is verified in one call
  // over the whole message.
  const bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), 64,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// A missing member, a value that is not a string, or a body that is not an object all read as
// empty text, so handle needs no checks of its own.
std::string text_of(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return {};
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Used both for the certificate and for the connection override; the two must agree or the
// client's host name check fails.
std::string backup_host() {
  auto parts = net::parse_address(build::backup_url);
  return parts && parts->host ? *parts->host : std::string("localhost");
}

}  // namespace

// State behind the public class. It lives on the heap, so the server's handlers can keep a
// reference to it.
struct FakeBackupService::Impl {
  Options options;
  TestPki pki;
  std::unique_ptr<httplib::SSLServer> server;
  int port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  std::vector<BackupRequest> log;
  // Replies waiting per action, used from the front and once each; when the list is empty handle
  // answers again.
  std::map<std::string, std::vector<BackupReply>> scripted;
  // Unlike scripted replies, a delay stays in force for every later request with that action.
  std::map<std::string, std::chrono::milliseconds> delays;
  // Held as JSON and not as a number, so that a test can also have an offset of the wrong type
  // reported.
  std::map<std::string, nlohmann::json> prepare_offsets;
  std::optional<nlohmann::json> chunk_answer;
  std::map<std::string, std::string> devices;     // device id -> public key bytes
  std::map<std::string, std::pair<std::string, std::string>> challenges;  // id -> device, challenge
  std::map<std::string, std::string> tokens;      // token -> device
  std::map<std::string, BackupSnapshot> snapshots;
  std::map<std::string, std::string> objects;
  nlohmann::json index_members = nlohmann::json::object();
  nlohmann::json index_elements = nlohmann::json::array();
  // When set, it is sent as it stands in place of the built index, so it need not be valid JSON.
  std::optional<std::string> index_body;

  // Ends the request's connection at once, whatever the server meant to send.
  static void cut_connection(const httplib::Request& req) {
    // Shuts the socket down without closing it, because the server still owns the descriptor.
    if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
  }

  static BackupReply json_reply(int status, const nlohmann::json& body) { return {status, body.dump()}; }
  static BackupReply error(int status, const std::string& text) { return json_reply(status, {{"error", text}}); }

  // The service's own answer; called with the mutex held.
  BackupReply handle(const BackupRequest& r) {
    // Parsing does not throw: malformed JSON gives a discarded value that text_of reads as empty.
    // The content type must match exactly, so one with a charset added leaves the body null.
    const auto body = r.method == "POST" && r.content_type == "application/json"
                          ? nlohmann::json::parse(r.body, nullptr, false)
                          : nlohmann::json();
    const std::string& action = r.action;
    if (action == "register") {
      const std::string device = text_of(body, "device"), fingerprint = text_of(body, "fingerprint");
      const auto public_key = base64_decode_canonical(text_of(body, "public_key"));
      if (!public_key || public_key->size() != 32) return error(400, "公钥无效");
      // The device id must be the hash of label, fingerprint and public key joined by line breaks.
      // The key goes in as its base64 text, not as the decoded bytes, and no line break follows
      // it.
      if (device != sha256_hex(std::string(backup::kIdentityLabel) + "\n" + fingerprint + "\n" +
                               text_of(body, "public_key"))) {
        return error(403, "设备标识不符");
      }
      // Unlike the hashed text above, the signed text ends in a line break; a client that leaves
      // it out fails verification.
      const std::string signed_text =
          std::string(backup::kRegistrationLabel) + "\n" + device + "\n" + fingerprint + "\n";
      if (!verifies(*public_key, signed_text, text_of(body, "signature"))) return error(403, "签名无效");
      // Registering the same device again is accepted and stores the key anew.
      devices[device] = *public_key;
      return json_reply(200, {{"ok", true}});
    }
    if (action == "challenge") {
      const std::string device = text_of(body, "device");
      if (!devices.contains(device)) return error(403, "设备未登记");
      const std::string id = new_uuid_v4(), challenge = sha256_hex(new_uuid_v4());
      challenges[id] = {device, challenge};
      return json_reply(200, {{"id", id}, {"challenge", challenge}});
    }
    if (action == "authenticate") {
      const std::string device = text_of(body, "device"), id = text_of(body, "id");
      auto found = challenges.find(id);
      // A challenge counts only for the device it was issued to.
      if (found == challenges.end() || found->second.first != device) return error(403, "挑战无效");
      const std::string signed_text = std::string(backup::kAuthenticationLabel) + "\n" + device + "\n" + id + "\n" +
                                      found->second.second + "\n";
      if (!verifies(devices[device], signed_text, text_of(body, "signature"))) return error(403, "签名无效");
      // Removed only after the signature verified, so a challenge works once, while a failed
      // attempt leaves it in place.
      challenges.erase(found);
      const std::string token = options.fixed_token.empty() ? sha256_hex(new_uuid_v4()) : options.fixed_token;
      tokens[token] = device;
      return json_reply(200, {{"token", token}});
    }

    std::string device;
    // Position 0 makes rfind a prefix test, and 7 is the length of "Bearer ". An unknown token
    // leaves device empty.
    if (r.authorization.rfind("Bearer ", 0) == 0) {
      auto token = tokens.find(r.authorization.substr(7));
      if (token != tokens.end()) device = token->second;
    }
    // The fixed token also works without a prior authenticate call. After one, the lookup above
    // has already found the real device.
    if (device.empty() && options.fixed_token.size() > 0 && r.authorization == "Bearer " + options.fixed_token) {
      device = "fixed";
    }
    // In lenient mode the request goes on with an empty device, which then becomes the owner of
    // what it prepares.
    if (device.empty() && !options.lenient) return error(401, "未认证");

    if (action == "prepare") {
      // Starts uncommitted, and the index leaves it out until commit succeeds. Preparing an id
      // again replaces the earlier snapshot.
      BackupSnapshot snapshot{device, text_of(body, "manifest"), text_of(body, "preview"), {}, false};
      nlohmann::json offsets = nlohmann::json::object();
      if (body.is_object() && body.contains("objects") && body["objects"].is_array()) {
        for (const auto& o : body["objects"]) {
          const std::string name = text_of(o, "id");
          snapshot.objects.emplace_back(name, o.value("size", std::uint64_t{0}));
          auto forced = prepare_offsets.find(name);
          // The offset tells the client where to resume: with 300 bytes held it is 300. An unknown
          // object gets an empty entry here and so reports 0.
          offsets[name] = forced != prepare_offsets.end() ? forced->second : nlohmann::json(objects[name].size());
        }
      }
      snapshots[text_of(body, "id")] = std::move(snapshot);
      return json_reply(200, {{"offsets", offsets}});
    }
    if (action == "chunk") {
      const std::string name = r.query.count("object") ? r.query.at("object") : "";
      const std::uint64_t offset = r.query.count("offset") ? std::stoull(r.query.at("offset")) : 0;
      std::string& held = objects[name];
      // Strict: no gap before the chunk; a resend of held bytes (after a stale
      // prepare) leaves them and is answered with the end held.
      if (!options.lenient && offset > held.size()) return error(409, "偏移不连续");
      // With 10 bytes held, 8 bytes at offset 6 grow the object to 14 and fill positions 6 to 13.
      // In lenient mode a gap before the offset is filled with zero bytes.
      if (held.size() < offset + r.body.size()) held.resize(offset + r.body.size());
      held.replace(offset, r.body.size(), r.body);
      // Only the reported offset is replaced; the bytes have already been stored.
      if (chunk_answer) return json_reply(200, {{"offset", *chunk_answer}});
      // The two modes differ on a resend: 4 bytes at offset 2 of 10 held give 10 in strict mode
      // and 6 in lenient mode.
      return json_reply(200, {{"offset", options.lenient ? offset + r.body.size() : held.size()}});
    }
    if (action == "commit") {
      auto found = snapshots.find(text_of(body, "id"));
      if (found == snapshots.end()) return error(404, "快照不存在");
      // An object's name is the SHA-256 hex of its bytes, so both size and content are checked.
      // One failure leaves the snapshot uncommitted, and commit can be tried again once the object
      // is complete.
      for (const auto& [name, size] : found->second.objects) {
        const std::string& held = objects[name];
        if (held.size() != size || sha256_hex(held) != name) return error(409, "对象不完整或校验失败");
      }
      found->second.committed = true;
      return json_reply(200, {{"ok", true}});
    }
    if (action == "delete") {
      // Succeeds for an unknown id too, and leaves the objects in place.
      snapshots.erase(text_of(body, "id"));
      return json_reply(200, {{"ok", true}});
    }
    if (action == "index") {
      if (index_body) return {200, *index_body};
      nlohmann::json list = nlohmann::json::array();
      for (const auto& [id, s] : snapshots) {
        // A device sees only its own committed snapshots.
        if (s.device != device || !s.committed) continue;
        std::uint64_t size = 0;
        // Adds up the sizes declared at prepare, not the bytes held.
        for (const auto& object : s.objects) size += object.second;
        list.push_back({{"id", id}, {"preview", s.preview}, {"size", size}});
      }
      // Extra elements go in unchecked after the real ones, so a test can add malformed entries.
      for (const auto& e : index_elements) list.push_back(e);
      nlohmann::json answer = index_members;
      // Set last, so a "snapshots" entry among the extra members is overwritten.
      answer["snapshots"] = list;
      return json_reply(200, answer);
    }
    if (action == "manifest") {
      auto found = snapshots.find(text_of(body, "id"));
      if (found == snapshots.end()) return error(404, "快照不存在");
      return json_reply(200, {{"manifest", found->second.manifest}});
    }
    if (action == "object") {
      const std::string name = r.query.count("object") ? r.query.at("object") : "";
      auto found = objects.find(name);
      if (found == objects.end()) return error(404, "对象不存在");
      return {200, found->second, "application/octet-stream"};
    }
    return error(400, "未知操作");
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    BackupRequest r;
    r.method = req.method;
    r.target = req.target;
    r.action = req.get_param_value("action");
    // When a parameter is repeated, the last value stays.
    for (const auto& [name, value] : req.params) r.query[name] = value;
    r.authorization = req.get_header_value("Authorization");
    r.content_type = req.get_header_value("Content-Type");
    r.user_agent = req.get_header_value("User-Agent");
    r.body = req.body;
    r.received = std::chrono::steady_clock::now();

    BackupReply reply;
    std::chrono::milliseconds delay{0};
    {
      // Held while the reply is chosen and handle changes the state, but released before the
      // sleep, so a slow answer does not hold up other requests or the test's own calls.
      std::lock_guard lock(mutex);
      auto script = scripted.find(r.action);
      if (script != scripted.end() && !script->second.empty()) {
        // A scripted reply skips handle, so the request changes nothing in the stored devices,
        // snapshots or objects.
        reply = script->second.front();
        script->second.erase(script->second.begin());
      } else {
        reply = handle(r);
      }
      if (auto d = delays.find(r.action); d != delays.end()) delay = d->second;
    }
    // Both delays add up: 200 ms for the action and 50 ms in the reply make 250 ms.
    delay += reply.delay;
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    r.answered = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex);
      // Logged before anything is sent, so a client that has its answer will find the request
      // here. With delays the log follows the order of answering, not of arrival.
      log.push_back(r);
    }

    if (reply.drop) {
      // Writing the answer then fails, and the client sees the connection end.
      cut_connection(req);
      return;
    }
    res.status = reply.status;
    // A fresh connection for every request, so a client never retries a
    // reused one behind the test's back.
    res.set_header("Connection", "close");
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.cut_after) {
      // The provider runs after this function has returned, so it needs its own copy of the reply.
      auto shared = std::make_shared<BackupReply>(reply);
      // The full body size is announced but only cut_after bytes are written; after the stall the
      // connection ends, and the client sees a body that is too short.
      res.set_content_provider(reply.body.size(), reply.content_type,
                               [shared, &req](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(shared->body.data(), *shared->cut_after);
                                 std::this_thread::sleep_for(shared->stall);
                                 cut_connection(req);
                                 return false;
                               });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  }
};

FakeBackupService::FakeBackupService() : FakeBackupService(Options{}) {}

FakeBackupService::FakeBackupService(Options options) : impl_(std::make_unique<Impl>()) {
  auto& s = *impl_;
  s.options = std::move(options);
  s.pki = make_test_pki({backup_host()});
  s.server = std::make_unique<httplib::SSLServer>(s.pki.cert_pem.c_str(), s.pki.key_pem.c_str());
  s.server->set_keep_alive_max_count(1);
  s.server->set_payload_max_length(64ull * 1024 * 1024);
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.serve(req, res); };
  // Every path is accepted, since the action parameter alone selects the operation.
  s.server->Post(".*", handler);
  s.server->Get(".*", handler);
  // Binding comes before the thread starts, so the port is known and fixed by the time the
  // constructor returns.
  s.port = s.server->bind_to_any_port("127.0.0.1");
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackupService::~FakeBackupService() {
  // Makes listen_after_bind return; without it the join would wait forever. Both must happen
  // before impl_ is destroyed, as the handlers refer to it.
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeBackupService::port() const { return impl_->port; }

state::NetOverrides FakeBackupService::overrides() const {
  state::NetOverrides o;
  o.connect_to.push_back(backup_host() + ":443:127.0.0.1:" + std::to_string(impl_->port));
  o.extra_ca_file = impl_->pki.ca_pem.string();
  return o;
}

const TestPki& FakeBackupService::pki() const { return impl_->pki; }

void FakeBackupService::script(const std::string& action, std::vector<BackupReply> replies) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->scripted[action];
  // Appends, so repeated calls queue up behind replies not yet used.
  queue.insert(queue.end(), replies.begin(), replies.end());
}

void FakeBackupService::set_prepare_offset(const std::string& object, nlohmann::json offset) {
  // The forced offset is reported whatever is held, which lets a test play a stale prepare.
  std::lock_guard lock(impl_->mutex);
  impl_->prepare_offsets[object] = std::move(offset);
}

void FakeBackupService::set_chunk_answer(std::optional<nlohmann::json> offset) {
  std::lock_guard lock(impl_->mutex);
  impl_->chunk_answer = std::move(offset);
}

void FakeBackupService::set_delay(const std::string& action, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->delays[action] = delay;
}

std::vector<BackupRequest> FakeBackupService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<BackupRequest> FakeBackupService::requests_since(std::size_t first) const {
  std::lock_guard lock(impl_->mutex);
  // With 5 requests logged, first = 3 gives the last two and first = 5 gives none. A test can note
  // the count before a step and then fetch only what followed.
  if (first >= impl_->log.size()) return {};
  return {impl_->log.begin() + static_cast<std::ptrdiff_t>(first), impl_->log.end()};
}

std::vector<BackupRequest> FakeBackupService::requests(const std::string& action) const {
  std::vector<BackupRequest> out;
  // requests() takes the mutex itself and returns a copy, so this function must not hold the lock:
  // std::mutex is not recursive.
  for (auto& r : requests())
    if (r.action == action) out.push_back(r);
  return out;
}

bool FakeBackupService::registered(const std::string& device) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->devices.contains(device);
}

std::map<std::string, BackupSnapshot> FakeBackupService::snapshots() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->snapshots;
}

std::map<std::string, std::string> FakeBackupService::objects() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->objects;
}

void FakeBackupService::put_object(const std::string& name, std::string bytes) {
  std::lock_guard lock(impl_->mutex);
  // The name is not checked against the bytes, so a test can plant a damaged object.
  impl_->objects[name] = std::move(bytes);
}

void FakeBackupService::put_snapshot(const std::string& id, BackupSnapshot snapshot) {
  std::lock_guard lock(impl_->mutex);
  // Stored as given, including its device and committed flag, which decide whether the index lists
  // it.
  impl_->snapshots[id] = std::move(snapshot);
}

void FakeBackupService::set_index_extra(nlohmann::json members, nlohmann::json extra_elements) {
  std::lock_guard lock(impl_->mutex);
  // Both values replace the earlier ones and stay in force until the next call.
  impl_->index_members = std::move(members);
  impl_->index_elements = std::move(extra_elements);
}

void FakeBackupService::set_index_body(std::optional<std::string> body) {
  std::lock_guard lock(impl_->mutex);
  // Passing nullopt brings back the index built from the snapshots.
  impl_->index_body = std::move(body);
}

}  // namespace quendari::fakes
