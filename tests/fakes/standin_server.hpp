#pragma once
// Where the build put the stand-in dedicated server and which Java runs it.
// The stand-in reads standin-server.properties in its folder (see its source).
#include <filesystem>

namespace quendari::fakes {

inline std::filesystem::path standin_server_jar() { return QUENDARI_STANDIN_SERVER_JAR; }
// The machine's JDK that the build found (OpenJDK 17 here).
inline std::filesystem::path test_java() { return QUENDARI_TEST_JAVA; }

}  // namespace quendari::fakes
