#pragma once
// The parts of the window's platform that pull in large libraries (sound,
// keyring) live in modules loaded on their first use, so none of them is
// mapped, relocated or initialised before the window is painted.

#include <QLibrary>

namespace pp::qtmodules {

// The named symbol of the module `name` ("pp_qt_sound"), loading it once;
// null when the module or the symbol cannot be found. Modules are looked
// for beside the installed program first, then in the build tree.
QFunctionPointer resolve(const char* name, const char* symbol);

// Whether the module has been loaded in this process (for tests).
bool loaded(const char* name);

}  // namespace pp::qtmodules
