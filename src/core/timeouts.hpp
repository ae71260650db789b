#pragma once
// Every time limit the launcher applies, in one place, so tests can shrink them.
#include <chrono>

namespace quendari {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Timeouts {
  // How often every wait looks at its cancel flag.
  milliseconds cancel_poll{120};
  // Shared HTTP client.
  seconds http_connect{10};
  seconds http_request{120};
  // Exit task: waits for rooms being prepared and hosted servers.
  milliseconds exit_room_wait{45000};
  milliseconds exit_poll{150};
  // Machine identity lookup of the backup device.
  seconds device_fingerprint{5};
  // Backup service: connecting (TLS included), a whole request (body read
  // included), and the pause before another attempt at a chunk nobody answered.
  milliseconds backup_connect{12000};
  milliseconds backup_request{120000};
  milliseconds backup_retry_pause{1000};
  // Online probe: the limit of each of its two requests.
  milliseconds online_probe{4000};
  // Single-file download: response head, next body piece, slow-source window.
  milliseconds download_head{8000};
  milliseconds download_stall{10000};
  seconds download_slow_window{10};
  // Metadata documents (version manifest, loader metadata): each address, body included.
  milliseconds metadata_fetch{12000};
  // AI service client: connection, whole request, and the provider test's own request.
  seconds ai_connect{12};
  seconds ai_request{120};
  seconds provider_test_request{20};
  // The mod recommendations' AI request, whole.
  seconds ai_recommend_request{75};
  // Requests to the game's profile, session and texture services and the skin
  // agent's artifact host: each whole request, body included.
  milliseconds skin_fetch{20000};
  // Local skin service: how long a connection may take to send its request line.
  milliseconds skin_service_read{3000};
  // Clients of external authentication servers: connection, whole request.
  seconds auth_connect{10};
  seconds auth_request{25};
  // Java: the version probe of one executable, and the latest-package metadata request.
  milliseconds java_probe{5000};
  milliseconds java_metadata{12000};
  // Java package download, per attempt: whole request, response head, next body piece,
  // and the pause after a failed first attempt.
  seconds java_download_request{300};
  milliseconds java_download_head{15000};
  milliseconds java_download_stall{15000};
  milliseconds java_download_retry_pause{250};
  // The collector probe: one short start of the game's Java with the chosen flags.
  milliseconds gc_probe{2000};
  // A Forge or NeoForge installer run, from its start.
  milliseconds loader_installer{1'200'000};
  // Background mod-update check: before the first instance, between tests of a
  // held operation lock, after each instance, after each chunk of hashes, after
  // each hashed file. Pacing only: the check stays out of the user's way.
  milliseconds mod_update_start{12000};
  milliseconds mod_update_lock_retry{3000};
  milliseconds mod_update_instance_pause{2000};
  milliseconds mod_update_chunk_pause{250};
  milliseconds mod_update_hash_pause{25};
  // The companion mod's bridge: a whole GET, a whole POST.
  milliseconds bridge_get{8000};
  milliseconds bridge_post{20000};
  // Relay: opening a connection (TCP, TLS and upgrade together), one reply,
  // the host's keep-alive period, and the quiet stretch after which the guest
  // listener looks at its code's expiry.
  milliseconds relay_connect{12000};
  milliseconds relay_reply{15000};
  milliseconds relay_keepalive{20000};
  milliseconds relay_guest_quiet{30000};
  // Peer-to-peer transport: the whole handshake on either side, the tick of
  // the host task and of the guest entry (expiry, exit signal, renewal), the
  // host's connect to its own game, the guest's connect to the host, and how
  // long a stop waits for the task before aborting it.
  milliseconds p2p_handshake{4000};
  milliseconds p2p_tick{5000};
  milliseconds p2p_game_connect{3000};
  milliseconds p2p_host_connect{8000};
  milliseconds p2p_stop_wait{8000};
  // UPnP: the first mapping (its retries included), a renewal, a deletion,
  // each gateway search and the SSDP wait inside it, and the external address.
  milliseconds upnp_first_mapping{10000};
  milliseconds upnp_renewal{5000};
  milliseconds upnp_delete{4000};
  milliseconds upnp_search{5000};
  milliseconds upnp_search_wait{3000};
  milliseconds upnp_external_address{3000};
  // A room's network setup: the connect to the local game port.
  milliseconds game_port_check{5000};
  // The relay's health request of the multiplayer network check, whole.
  milliseconds relay_health{8000};
  // The outside connection tool: its download (request, then body), the
  // cancel checks while waiting, the port file after the start and the looks
  // at it, each control request, the watcher's state requests and its quicker
  // checks, the stop of a watcher; for a join, the wait for "guest-ok", the
  // pause between two state polls and the test connection to the tool's local
  // entry; for a host, the LAN-world check (its length, its rounds, how long an
  // announcement counts) and the wait for the tool's room with its polls.
  milliseconds tool_download{180000};
  milliseconds tool_download_body{180000};
  milliseconds tool_poll{150};
  milliseconds tool_port_file{20000};
  milliseconds tool_port_poll{100};
  milliseconds tool_control{2000};
  milliseconds tool_watch_interval{1000};
  milliseconds tool_watch_check{100};
  milliseconds tool_stop{5000};
  milliseconds tool_join_wait{90000};
  milliseconds tool_join_poll{150};
  milliseconds tool_entry_probe{3000};
  milliseconds tool_lan_check{7000};
  milliseconds tool_lan_round{100};
  milliseconds tool_lan_age{5000};
  milliseconds tool_host_wait{45000};
  milliseconds tool_host_poll{150};
  // Modpack downloads: connecting, and each request whole (its redirects and
  // body included).
  seconds pack_connect{10};
  seconds pack_request{300};
  // A server list ping, whole: resolving, connecting, writing and reading.
  milliseconds server_status{10000};
  // A dedicated server's start: from its console task's start to its start line.
  milliseconds server_ready{180000};
  // The room-settings recommendation's AI request, whole.
  milliseconds ai_room_recommend{35000};
};

}  // namespace quendari
