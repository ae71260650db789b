/*
 * Reads Java packages from JSON and judges whether one may be installed. The two steps are
 * separate: parse_java_packages only asks for the right fields and types, so a parsed package
 * still has to pass check_java_package, which ties the vendor to its download host and path and
 * checks names, digest form and size. The digest is not compared with any file here.
 */
#include "install/java_package.hpp"

#include <boost/url/parse.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/java_hosts.hpp"
#include "core/json_depth.hpp"

namespace quendari::install {

namespace {

using nlohmann::json;

constexpr const char* kUnfitPackage = "Java 安装来源或校验信息不符合要求，未安装。";

std::optional<JavaPackage> package_from(const json& entry) {
  // An entry may also be an array of eight values, taken by position. This order therefore has to
  // match the index lists below and the field order of JavaPackage.
  static constexpr const char* kKeys[] = {"major", "os", "arch", "vendor", "url", "sha256", "size", "filename"};
  const json* values[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (entry.is_object()) {
      const auto it = entry.find(kKeys[i]);
      if (it == entry.end()) return std::nullopt;
      values[i] = &*it;
    } else if (entry.is_array() && entry.size() == 8) {
      values[i] = &entry[i];
    } else {
      return std::nullopt;
    }
  }
  // Positions 0 and 6 are major and size; the other six are text.
  for (const std::size_t number : {0u, 6u}) {
    if (!values[number]->is_number_unsigned()) return std::nullopt;
  }
  for (const std::size_t text : {1u, 2u, 3u, 4u, 5u, 7u}) {
    if (!values[text]->is_string()) return std::nullopt;
  }
  return JavaPackage{values[0]->get<std::uint64_t>(), values[1]->get<std::string>(), values[2]->get<std::string>(),
                     values[3]->get<std::string>(),   values[4]->get<std::string>(), values[5]->get<std::string>(),
                     values[6]->get<std::uint64_t>(), values[7]->get<std::string>()};
}

bool is_hex_digest(std::string_view text) {
  // A SHA-256 digest is 32 bytes, two hexadecimal digits each.
  if (text.size() != 64) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool source_fits(const JavaPackage& package, const boost::urls::url_view& url) {
  if (url.scheme() != "https" || url.has_userinfo()) return false;
  const std::string host = url.host();
  // Kept percent-encoded, so an encoded slash does not match a real one in the prefixes below.
  const std::string path(url.encoded_path());
  if (package.vendor == "temurin") {
    // The major is part of the path: for 17 it must start with
    // /adoptium/temurin17-binaries/releases/download/, so a package declared as 17 cannot point to
    // the binaries of 21.
    return host == net::TEMURIN_RELEASE_HOST &&
           path.starts_with(fmt::format("/adoptium/temurin{}-binaries/releases/download/", package.major));
  }
  if (package.vendor == "zulu") return host == net::ZULU_DOWNLOAD_HOST && path.starts_with("/zulu/bin/");
  return false;
}

bool form_fits(const JavaPackage& package) {
  if (package.os != "mac" && package.os != "windows" && package.os != "linux") return false;
  if (package.arch != "x64" && package.arch != "aarch64") return false;
  const std::string_view name = package.filename;
  // Without slashes, backslashes and colons the name cannot hold a folder or a drive.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (!name.ends_with(package.os == "windows" ? ".zip" : ".tar.gz")) return false;
  // Both ends are inclusive; a size of 0 is refused.
  return is_hex_digest(package.sha256) && package.size >= 1 && package.size <= kMaxJavaPackageBytes;
}

}  // namespace

Result<std::vector<JavaPackage>> parse_java_packages(std::string_view json_text) {
  constexpr const char* kUnreadable = "Java 软件包列表无效";
  if (json_nesting_depth(json_text) > MAX_JSON_DEPTH) return fail(kUnreadable);
  const json list = json::parse(json_text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return fail(kUnreadable);
  std::vector<JavaPackage> packages;
  for (const auto& entry : list) {
    auto package = package_from(entry);
    // One bad entry rejects the whole list, while an empty array gives an empty list.
    if (!package) return fail(kUnreadable);
    packages.push_back(std::move(*package));
  }
  return packages;
}

Status check_java_package(const JavaPackage& package) {
  // Requires a full address with a scheme; a relative one fails here, before its source is judged.
  const auto url = boost::urls::parse_absolute_uri(package.url);
  if (!url) return fail("Java 下载地址无效");
  if (!source_fits(package, *url) || !form_fits(package)) return fail(kUnfitPackage);
  return ok();
}

}  // namespace quendari::install
