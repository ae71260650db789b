#pragma once
// Turns values back into NBT bytes. Reading a document and writing its root
// back reproduces it byte for byte.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::formats {

inline constexpr const char* kNbtTextTooLong = "NBT 名称或字符串超过 65535 字节";
inline constexpr const char* kNbtTooManyElements = "NBT 列表或数组元素过多";
inline constexpr const char* kNbtMixedList = "NBT 列表元素类型不一致";
inline constexpr const char* kNbtRootNotCompound = "NBT 文档的根必须是 compound";

// Appends the value's payload (no tag id, no name). A value the format cannot
// hold (a name or string over 65,535 bytes, more than 2,147,483,647 elements,
// a list whose elements are not all of its element kind) is refused and
// nothing is appended.
Status write_nbt_value(std::string& out, const NbtValue& value);

// A whole document: tag 10, the root name, the root compound's payload.
Status write_nbt_document(std::string& out, std::string_view root_name, const NbtValue& root);

}  // namespace quendari::formats
