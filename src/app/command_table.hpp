#pragma once
// The launcher's whole command vocabulary as data: every name the interface
// may call, the subsystem that owns it, whether it runs as a task or at once,
// and the argument keys it reads, in parameter order.
#include <span>
#include <string_view>
#include <vector>

namespace quendari::app {

enum class Runs { task, at_once };

// The folder under src/ whose handlers carry the command out.
enum class Owner { app, state, install, accounts, content, launch, worlds, import, schematics, multiplayer, backup,
                   update, themes, assistant };

// The folder's name, as under src/.
std::string_view owner_folder(Owner owner);

// What an argument must decode into. Records (`object`) and lists of records
// (`list`) are checked for their outer shape here; their owners read the rest.
enum class ArgType { text, boolean, i32, u32, u64, text_list, object, list };

struct ArgSpec {
  std::string_view key;  // camelCase, as the interface sends it
  ArgType type;
  bool required;
};

struct CommandSpec {
  std::string_view name;
  Owner owner;
  Runs runs;
  std::vector<ArgSpec> args;
  // Refused with the "not ready" text until start-up has loaded the state.
  bool needs_state = false;
};

const std::vector<CommandSpec>& command_table();

// Exact, case-sensitive lookup; nothing for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace quendari::app
