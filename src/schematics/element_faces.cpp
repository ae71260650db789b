/*
 * Turns blockstate references and the JSON of resolved models into textured quads.
 * read_model_reference checks a reference and its quarter turns; append_element_faces then walks
 * the elements, and for each face finds the texture slot, places the corners, and sets uvs,
 * culling and shade. Directions 0 to 5 are west, east, down, up, north, south: two per axis with
 * the negative side first, an order the face names, unit corners and shades must share. Faces
 * appended before a failure stay in the vector.
 */
#include "schematics/element_faces.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "schematics/block_faces.hpp"
#include "schematics/texture_atlas.hpp"

namespace quendari::schematics {

using nlohmann::json;
using Vec3 = std::array<float, 3>;

namespace {

constexpr float kRadians = 0.017453292f;
constexpr const char* kFaceNames[6] = {"west", "east", "down", "up", "north", "south"};

// "from", "to" or "origin": three finite numbers within ±128.
Result<Vec3> read_vector(const json& element, const char* key, Vec3 fallback) {
  auto value = element.find(key);
  // Only a missing key takes the fallback; a key that is present but malformed fails the model.
  if (value == element.end()) return fallback;
  if (!value->is_array() || value->size() != 3) return fail("方块模型坐标无效");
  Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& v = (*value)[i];
    // The range is tested on the double, before the value is narrowed to float.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 128) {
      return fail("方块模型坐标超过限制");
    }
    out[i] = v.get<float>();
  }
  return out;
}

struct ElementRotation {
  float angle = 0;
  int axis = 1;  // 0 x, 1 y, 2 z
  Vec3 origin{8, 8, 8};
  bool rescale = false;
};

Result<ElementRotation> read_rotation(const json& element) {
  ElementRotation rotation;
  auto value = element.find("rotation");
  if (value == element.end() || !value->is_object()) return rotation;
  if (auto angle = value->find("angle"); angle != value->end() && angle->is_number()) {
    const double a = angle->get<double>();
    if (!std::isfinite(a) || a < -45 || a > 45) return fail("方块部件旋转超过限制");
    rotation.angle = angle->get<float>();
  }
  if (auto axis = value->find("axis"); axis != value->end() && axis->is_string()) {
    // Any axis text other than "x" or "z" means y.
    rotation.axis = *axis == "x" ? 0 : *axis == "z" ? 2 : 1;
  }
  auto origin = read_vector(*value, "origin", {8, 8, 8});
  if (!origin) return fail(std::move(origin.error()));
  rotation.origin = *origin;
  // Only the JSON boolean true counts; a number 1 compares unequal.
  if (auto rescale = value->find("rescale"); rescale != value->end()) rotation.rescale = *rescale == true;
  return rotation;
}

// Turns the point about the origin in the plane across the axis, leaving the coordinate along the
// axis alone. Rescaling stretches that plane by 1 / cos: with axis z, 45 degrees and origin 8, the
// point (16, 8, 8) lands at about (16, 16, 8) instead of (13.66, 13.66, 8).
Vec3 rotate_in_element(Vec3 p, const ElementRotation& r) {
  const float a = r.angle * kRadians;
  const float c = std::cos(a), s = std::sin(a);
  const float scale = r.rescale ? 1.0f / std::max(std::fabs(c), 0.5f) : 1.0f;
  // The plane's two axes (P, Q).
  static constexpr int kPlane[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  const int pi = kPlane[r.axis][0], qi = kPlane[r.axis][1];
  // Both offsets are taken before p changes, since the second result needs the old value of the
  // first coordinate.
  const float dp = p[pi] - r.origin[pi], dq = p[qi] - r.origin[qi];
  p[pi] = (dp * c - dq * s) * scale + r.origin[pi];
  p[qi] = (dq * c + dp * s) * scale + r.origin[qi];
  return p;
}

// The element box's default uvs of a face: left, top, right, bottom.
std::array<float, 4> default_uv(int direction, const Vec3& from, const Vec3& to) {
  // Texture rows count downwards, so heights enter as 16 - y. A box from (0, 0, 0) to (16, 8, 16)
  // gives its south face 0, 8, 16, 16, the lower half of the tile.
  switch (direction) {
    case 2: return {from[0], 16 - to[2], to[0], 16 - from[2]};
    case 3: return {from[0], from[2], to[0], to[2]};
    case 4: return {16 - to[0], 16 - to[1], 16 - from[0], 16 - from[1]};
    case 5: return {from[0], 16 - to[1], to[0], 16 - from[1]};
    case 0: return {from[2], 16 - to[1], to[2], 16 - from[1]};
    default: return {16 - to[2], 16 - to[1], 16 - from[2], 16 - from[1]};
  }
}

Result<std::array<float, 4>> read_uv(const json& face, int direction, const Vec3& from, const Vec3& to) {
  auto uv = face.find("uv");
  // A "uv" that is not an array is treated as absent, but an array of the wrong length or with bad
  // numbers fails.
  if (uv == face.end() || !uv->is_array()) return default_uv(direction, from, to);
  if (uv->size() != 4) return fail("模型 UV 坐标无效");
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json& v = (*uv)[i];
    if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 64) {
      return fail("模型 UV 超过限制");
    }
    out[i] = v.get<float>();
  }
  return out;
}

// "#name" references followed through the model's texture map.
Result<std::string> resolve_texture(const std::map<std::string, std::string>& textures, std::string value) {
  std::set<std::string> seen;
  for (int lookups = 0; value.starts_with('#'); ++lookups) {
    // Fifteen references are followed at most, and a name met twice ends the search at once.
    // Without these stops a map where "#a" leads to "#b" and back would loop forever.
    if (lookups == 15 || !seen.insert(value).second) return fail("方块模型材质引用循环");
    auto found = textures.find(value.substr(1));
    if (found == textures.end()) return fail("方块模型缺少材质映射");
    value = found->second;
  }
  return value;
}

// Moves the last items to the front: one place turns a, b, c, d into d, a, b, c. places must not
// be negative, or the middle iterator would lie past the end.
template <class T>
void rotate_right(std::array<T, 4>& items, int places) {
  std::rotate(items.begin(), items.end() - (places % 4), items.end());
}

}  // namespace

Result<ModelReference> read_model_reference(const json& reference) {
  ModelReference out;
  auto model = reference.is_object() ? reference.find("model") : reference.end();
  // This also refuses the null that select_model_references adds for a multipart entry without
  // "apply".
  if (!reference.is_object() || model == reference.end() || !model->is_string()) return fail("方块状态缺少模型");
  out.model = model->get<std::string>();
  for (const char* key : {"x", "y"}) {
    auto value = reference.find(key);
    if (value == reference.end()) continue;
    // A value that is not a number becomes NAN, so the finite test below rejects it too.
    const double v = value->is_number() ? value->get<double>() : NAN;
    if (!std::isfinite(v) || std::fabs(v) > 360 || std::fmod(v, 90.0) != 0) return fail("方块状态旋转无效");
    (key[0] == 'x' ? out.x : out.y) = static_cast<float>(v);
  }
  // Adding 360 folds negative turns into range: -90 becomes 270, which is 3 steps.
  out.y_steps = ((static_cast<int>(out.y) % 360) + 360) % 360 / 90;
  if (auto uvlock = reference.find("uvlock"); uvlock != reference.end()) out.uvlock = *uvlock == true;
  return out;
}

Vec3 rotate_for_block_state(Vec3 p, float x, float y) {
  const float ax = -x * kRadians, ay = -y * kRadians;
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  const float y1 = (p[1] - 8) * cx - (p[2] - 8) * sx + 8;
  const float z1 = (p[2] - 8) * cx + (p[1] - 8) * sx + 8;
  // Takes z1 and not p[2], so the y turn acts on the result of the x turn. With y = 90 the point
  // (8, 8, 7) goes to (9, 8, 8): north turns to east.
  const float x2 = (p[0] - 8) * cy + (z1 - 8) * sy + 8;
  const float z2 = (z1 - 8) * cy - (p[0] - 8) * sy + 8;
  return {x2, y1, z2};
}

// Sends a point one unit off the centre through the rotation and reads the axis it ends up on.
// North (4) with y = 90 lands at x = 9, so axis 0 on the positive side gives 1, east. Taking the
// largest offset absorbs the rounding of sine and cosine.
std::uint8_t rotated_direction(std::uint8_t direction, float x, float y) {
  static constexpr Vec3 kOffCentre[6] = {{7, 8, 8}, {9, 8, 8}, {8, 7, 8}, {8, 9, 8}, {8, 8, 7}, {8, 8, 9}};
  const Vec3 p = rotate_for_block_state(kOffCentre[direction], x, y);
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(p[i] - 8) >= std::fabs(p[axis] - 8)) axis = i;  // the later axis wins a tie
  }
  return static_cast<std::uint8_t>(2 * axis + (p[axis] > 8 ? 1 : 0));
}

Status append_element_faces(ModelContext& context, const ResolvedModel& model, const ModelReference& reference,
                            std::vector<ModelFace>& faces, bool& opaque_full) {
  for (const json& element : *model.elements) {
    if (!element.is_object()) continue;
    auto from = read_vector(element, "from", {0, 0, 0});
    if (!from) return fail(std::move(from.error()));
    auto to = read_vector(element, "to", {16, 16, 16});
    if (!to) return fail(std::move(to.error()));
    if (!((*from)[0] < (*to)[0] && (*from)[1] < (*to)[1] && (*from)[2] < (*to)[2])) continue;
    auto rotation = read_rotation(element);
    if (!rotation) return fail(std::move(rotation.error()));
    // The block state's rotation need not be tested, because quarter turns map a full cube onto
    // itself.
    const bool full_cube = *from == Vec3{0, 0, 0} && *to == Vec3{16, 16, 16} && rotation->angle == 0;

    auto face_objects = element.find("faces");
    if (face_objects == element.end() || !face_objects->is_object()) continue;
    int made = 0;
    bool all_opaque = true;
    for (std::uint8_t d = 0; d < 6; ++d) {
      auto face = face_objects->find(kFaceNames[d]);
      if (face == face_objects->end()) continue;
      auto texture = face->is_object() ? face->find("texture") : face->end();
      if (!face->is_object() || texture == face->end() || !texture->is_string()) return fail("模型面缺少材质");
      auto name = resolve_texture(*model.textures, texture->get<std::string>());
      if (!name) return fail(std::move(name.error()));

      ModelFace out;
      // A texture that cannot be had does not fail the model: the face takes the missing-texture
      // slot and the fallback is counted.
      if (auto slot = atlas_texture_slot(context, *name); slot) {
        out.texture_slot = *slot;
      } else {
        out.texture_slot = missing_texture_slot(context);
        ++context.fallbacks;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        Vec3 p{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
          // Each unit corner coordinate of 0 or 1 picks the from or the to side of the box.
          p[axis] = (*from)[axis] + kUnitFaceCorners[d][k][axis] * ((*to)[axis] - (*from)[axis]);
        }
        // The element's own turn comes first, as its origin is given in the unrotated model; after
        // the block state's turn it would pivot about the wrong point.
        if (rotation->angle != 0) p = rotate_in_element(p, *rotation);
        p = rotate_for_block_state(p, reference.x, reference.y);
        out.corners[k] = {p[0] * 0.0625f, p[1] * 0.0625f, p[2] * 0.0625f};
      }
      auto uv = read_uv(*face, d, *from, *to);
      if (!uv) return fail(std::move(uv.error()));
      // One sixteenth takes texture units to tile units, so 8 becomes 0.5.
      const float left = (*uv)[0] * 0.0625f, top = (*uv)[1] * 0.0625f, right = (*uv)[2] * 0.0625f,
                  bottom = (*uv)[3] * 0.0625f;
      // uvs[k] belongs to corners[k], so the order here has to follow the unit face corners.
      out.uvs = {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
      int turn = 0;
      if (auto r = face->find("rotation"); r != face->end() && r->is_number_unsigned()) {
        const auto value = r->get<std::uint64_t>();
        if (value != 0 && value != 90 && value != 180 && value != 270) return fail("模型 UV 旋转无效");
        turn = static_cast<int>(value / 90);
      }
      rotate_right(out.uvs, turn);
      if (d == 3 && reference.uvlock) rotate_right(out.uvs, reference.y_steps);
      // The named side is turned along with the block, so a "north" cullface under y = 90 is
      // stored as east. An unknown name leaves has_cullface false.
      if (auto cull = face->find("cullface"); cull != face->end() && cull->is_string()) {
        for (std::uint8_t named = 0; named < 6; ++named) {
          if (*cull == kFaceNames[named]) {
            out.has_cullface = true;
            out.cull_direction = rotated_direction(named, reference.x, reference.y);
          }
        }
      }
      // Shade follows the direction after the block state's turn; the element's own rotation does
      // not affect it.
      out.shade = kFaceShade[rotated_direction(d, reference.x, reference.y)];
      out.tinted = face->contains("tintindex");
      // The count includes faces that were in the vector before this call, so models appended to
      // the same vector share one limit.
      if (faces.size() >= kMaxFacesPerState) return fail("原理图方块模型过于复杂，请使用简易模型。");
      all_opaque = all_opaque && context.textures[out.texture_slot].opaque;
      faces.push_back(out);
      ++made;
    }
    // All six faces must come from this one element. The flag is only ever raised here, so the
    // caller has to start it at false.
    if (full_cube && made == 6 && all_opaque) opaque_full = true;
  }
  return ok();
}

}  // namespace quendari::schematics
