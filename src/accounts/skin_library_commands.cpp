// The skin library commands. Each waits for the operation lock and holds it
// until its answer is built (apply across the agent download too), so no two
// change the library at once.
#include <unistd.h>

#include <cerrno>

#include "accounts/auth_agent.hpp"
#include "accounts/command_args.hpp"
#include "accounts/skin_commands.hpp"
#include "accounts/skin_library_view.hpp"
#include "accounts/skin_png_check.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {
namespace {

constexpr const char* kSkinGone = "皮肤已移除，请重新选择。";
constexpr std::size_t kProposedNameChars = 40;

// The stored image of a library skin, checked again.
Result<std::string> checked_library_image(const state::AppState& state, const LibrarySkin& skin) {
  auto path = library_skin_path(state, skin.id);
  if (!path) return fail(path.error());
  auto bytes = read_skin_file(*path);
  if (!bytes) return fail(bytes.error());
  return check_skin_png(*bytes);
}

// The writable counterpart of SkinLibrary::find. The pointer is good only until a skin is added or
// removed.
LibrarySkin* find_skin(SkinLibrary& library, std::string_view id) {
  for (auto& skin : library.skins)
    if (skin.id == id) return &skin;
  return nullptr;
}

// The file name without its last extension, when it is valid UTF-8.
std::string proposed_name(const std::filesystem::path& path) {
  // Only the last extension goes: "a.skin.png" becomes "a.skin". The cut to 40 characters keeps a
  // long file name within the limit of check_skin_name, which may still refuse it for a control
  // character.
  const std::string stem = path.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return "新皮肤";
  return std::string(utf8_prefix(stem, kProposedNameChars));
}

}  // namespace

SkinCommandAnswer skin_library(state::AppContext& ctx, const nlohmann::json&) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  // Even this query can write: the first load creates the library file.
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());
  return skin_library_view(state, *library);
}

SkinCommandAnswer skin_library_import(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  const std::filesystem::path path = text_arg(args, "path");
  // Read before the library is loaded, so a wrong path is refused without creating the library on
  // first use.
  auto bytes = read_skin_file(path);
  if (!bytes) return fail(bytes.error());
  const std::string name = proposed_name(path);
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());
  // Appends to *library and saves it, so the view below shows the new skin without another load.
  auto id = add_library_skin(state, *library, *bytes, name, "从本机导入", "default");
  if (!id) return fail(id.error());
  nlohmann::json view = skin_library_view(state, *library);
  view["added_id"] = *id;
  return view;
}

SkinCommandAnswer skin_library_update(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());
  // Points into the loaded library. It stays valid down to the save because no skin is added or
  // removed in between.
  LibrarySkin* skin = find_skin(*library, text_arg(args, "id"));
  if (!skin) return fail(kSkinGone);
  auto name = check_skin_name(text_arg(args, "name"));
  if (!name) return fail(name.error());
  auto model = check_skin_model(text_arg(args, "model"));
  if (!model) return fail(model.error());
  // Assigned only after both values have passed. A refusal returns before the save, and the file
  // keeps the old name and model.
  skin->name = *name;
  skin->model = *model;
  Q_TRY(save_skin_library(state.data_dir, *library));
  return skin_library_view(state, *library);
}

SkinCommandAnswer skin_library_remove(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());
  const std::string id = text_arg(args, "id");
  // Building the path also tests the id's form: "ABC" is answered as an invalid record, while a
  // well-formed id that is not in the library is answered as already removed.
  auto image = library_skin_path(state, id);
  if (!image) return fail(image.error());
  if (!library->find(id)) return fail("皮肤已移除。");
  std::erase_if(library->skins, [&](const LibrarySkin& skin) { return skin.id == id; });
  // An assignment left behind would point to a missing skin, and validate_library would then
  // refuse the whole file on the next load.
  std::erase_if(library->assignments, [&](const auto& entry) { return entry.second == id; });
  Q_TRY(save_skin_library(state.data_dir, *library));
  nlohmann::json view = skin_library_view(state, *library);
  // Deleted only after the save, so a failed save leaves both record and image. A file that is
  // already gone counts as deleted; other failures add a notice, as the record itself has been
  // removed.
  if (::unlink(image->c_str()) != 0 && errno != ENOENT)
    view["notice"] = "皮肤记录已删除，但文件清理未完成。请检查数据目录的写入权限。";
  return view;
}

SkinCommandAnswer skin_library_apply(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  const std::string account_id = text_arg(args, "accountId");
  const std::optional<std::string> skin_id = optional_text_arg(args, "id");
  // Asked before anything else so that an unknown or unsuitable account does not cause a download.
  Q_TRY(require_offline_account(state, account_id));
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());

  // Without an id the command takes the skin off the account. The file is written only if there
  // was an assignment to erase, and the agent is not needed.
  if (!skin_id) {
    if (library->assignments.erase(account_id) > 0) Q_TRY(save_skin_library(state.data_dir, *library));
    return skin_library_view(state, *library);
  }
  if (!library->find(*skin_id)) return fail(kSkinGone);
  Q_TRY(ensure_auth_agent(state, true));
  // The download may have taken a while: look at the account and the skin again.
  Q_TRY(require_offline_account(state, account_id));
  const LibrarySkin* skin = library->find(*skin_id);
  if (!skin) return fail(kSkinGone);
  // The bytes are not used here; the call makes sure the image still exists and passes its check
  // before an account is given the skin.
  Q_TRY(checked_library_image(state, *skin));
  library->assignments[account_id] = *skin_id;
  Q_TRY(save_skin_library(state.data_dir, *library));
  return skin_library_view(state, *library);
}

SkinCommandAnswer skin_library_export(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  auto library = load_skin_library(state);
  if (!library) return fail(library.error());
  const LibrarySkin* skin = library->find(text_arg(args, "id"));
  if (!skin) return fail(kSkinGone);
  // The image is read and checked before the target is touched, so a missing or damaged image
  // leaves an existing file at the export path as it was.
  auto png = checked_library_image(state, *skin);
  if (!png) return fail(png.error());
  Q_TRY(state::write_file_atomically(text_arg(args, "path"), *png));
  return nullptr;
}

}  // namespace quendari::accounts
