#pragma once
// Where the build put the stand-in game: standin.Main in standin-game.jar,
// and in libraries/ a library JAR and a stub of the window library.
#include <filesystem>
#include <vector>

namespace quendari::fakes {

inline std::filesystem::path standin_game_dir() { return QUENDARI_STANDIN_GAME_DIR; }
inline std::filesystem::path standin_game_jar() { return standin_game_dir() / "standin-game.jar"; }
inline std::filesystem::path standin_library_jar() { return standin_game_dir() / "libraries" / "standin-library.jar"; }
inline std::filesystem::path standin_glfw_jar() { return standin_game_dir() / "libraries" / "lwjgl-glfw-stub.jar"; }
inline constexpr const char* kStandinMainClass = "standin.Main";

}  // namespace quendari::fakes
