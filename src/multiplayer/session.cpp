/*
 * Turns a session into a JSON object with a fixed key order, which ordered_json keeps as inserted.
 * A missing directory or error is written as null, so all ten keys are present in each result.
 */
#include "multiplayer/session.hpp"

#include <nlohmann/json.hpp>

namespace quendari::multiplayer {

nlohmann::ordered_json session_to_json(const MultiplayerSession& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = s.id;
  out["instance"] = s.instance;
  out["mode"] = s.mode;
  out["network"] = s.network;
  out["code"] = s.code;
  out["address"] = s.address;
  out["directory"] = s.directory ? nlohmann::ordered_json(*s.directory) : nlohmann::ordered_json(nullptr);
  out["status"] = s.status;
  out["error"] = s.error ? nlohmann::ordered_json(*s.error) : nlohmann::ordered_json(nullptr);
  out["expires"] = s.expires;
  return out;
}

}  // namespace quendari::multiplayer
