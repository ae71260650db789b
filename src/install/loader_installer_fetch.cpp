// Forge and NeoForge: the installer, verified against its published SHA-1,
// and the version identifier it will create, read from inside it.
#include <nlohmann/json.hpp>

#include "formats/jar_entry_reader.hpp"
#include "install/install_loader.hpp"
#include "install/loader_versions.hpp"
#include "install/version_files.hpp"
#include "state/app_http_client.hpp"
#include "net/download_fallback.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace {

constexpr std::uint64_t kInstallerConfigMaxBytes = 2'000'000;

// Takes the first whitespace-delimited word, so a checksum file that is either the bare digest or
// the digest followed by a file name is accepted. Text that is empty or all blanks is an error.
Result<std::string> published_sha1(const std::string& text) {
  const auto start = text.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string::npos) return fail("加载器校验信息缺失");
  const auto end = text.find_first_of(" \t\r\n\f\v", start);
  std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  bool hex = word.size() == 40;
  // Letters are lowered in place before the test, so an upper-case digest is accepted and returned
  // in lower case. The length was tested first: 39 or 41 hex digits still fail.
  for (char& c : word) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  if (!hex) return fail("加载器 SHA-1 格式错误");
  return word;
}

// Reads a configuration entry: missing and empty both answer nothing.
Result<std::optional<std::string>> read_config(const formats::JarEntryReader& jar, std::string_view name) {
  if (!jar.entry_size(name)) return std::optional<std::string>();
  auto text = jar.read_entry(name, kInstallerConfigMaxBytes);
  if (!text) return fail(std::move(text.error()));
  if (text->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

// Looks in version.json first and turns to install_profile.json only when the former is missing or
// empty. A version.json that is present but broken or without a text `id` is an error, not a
// reason to fall back.
Result<std::string> installer_version_id(const formats::JarEntryReader& jar) {
  auto version = read_config(jar, "version.json");
  if (!version) return fail(std::move(version.error()));
  if (*version) {
    // With exceptions switched off, bad JSON comes back as a discarded value that has to be tested
    // before use.
    auto parsed = nlohmann::json::parse(**version, nullptr, false);
    if (parsed.is_discarded()) return fail("版本配置损坏");
    if (!parsed.is_object() || !parsed.contains("id") || !parsed["id"].is_string()) return fail("安装配置没有版本 ID");
    return parsed["id"].get<std::string>();
  }
  if (!jar.entry_size("install_profile.json")) return fail("安装包缺少配置");
  auto profile_text = read_config(jar, "install_profile.json");
  if (!profile_text) return fail(std::move(profile_text.error()));
  // For an empty profile read_config answers nothing; the "" put in its place does not parse, so
  // the result is the damaged-configuration error.
  auto profile = nlohmann::json::parse(profile_text->value_or(""), nullptr, false);
  if (profile.is_discarded()) return fail("安装配置损坏");
  if (profile.is_object()) {
    // `versionInfo.id` wins over the top-level `version`, which is used only when the former is
    // absent or not text.
    auto info = profile.find("versionInfo");
    if (info != profile.end() && info->is_object() && info->contains("id") && (*info)["id"].is_string()) {
      return (*info)["id"].get<std::string>();
    }
    auto version_text = profile.find("version");
    if (version_text != profile.end() && version_text->is_string()) return version_text->get<std::string>();
  }
  return fail("安装配置没有版本 ID");
}

}  // namespace

// Fetches the checksum before the jar, because the download needs the expected digest. The jar is
// then opened to learn which version id the installer will create.
Result<FetchedInstaller> fetch_loader_installer(state::AppState& state, const LoaderRequest& request,
                                                const LoaderInstaller& installer, const runtime::CancelFlag& cancel) {
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  auto checksum = fetch_loader_versions(*client, installer.url + ".sha1");
  if (!checksum) return fail(std::move(checksum.error()));
  auto sha1 = published_sha1(*checksum);
  if (!sha1) return fail(std::move(sha1.error()));
  const auto jar_path = state.data_dir / "downloads" / "loaders" / installer.file_name;
  Q_TRY(net::download_with_fallback(*client, installer.url, jar_path, cancel, *sha1));

  auto jar = formats::JarEntryReader::open(jar_path);
  if (!jar) return fail("加载器安装包损坏");
  auto id = installer_version_id(*jar);
  if (!id) return fail(std::move(id.error()));
  // The path is not used here; the call is made so that an id version_file_path refuses ends the
  // installation before the installer is run.
  auto record = version_file_path(request.root, *id, "json");
  if (!record) return fail(std::move(record.error()));
  return FetchedInstaller{jar_path, std::move(*id)};
}

// Writes the default profiles file only where nothing has that name, so existing content stays as
// it is.
Status ensure_launcher_profiles(const std::filesystem::path& root) {
  const auto file = root / "launcher_profiles.json";
  std::error_code ec;
  // symlink_status looks at the entry itself, so even a link whose target is gone counts as
  // present and is not replaced.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return ok();
  return state::write_file_atomically(file, kLauncherProfilesText);
}

}  // namespace quendari::install
