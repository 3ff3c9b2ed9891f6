// Shared libraries of the program's own, loaded when first needed, like codec drivers:
// a conversion that needs none of their code never maps them or what they link.
#pragma once

#include <string>

struct ModuleSymbol {
    void* address = nullptr; // null when the module or the symbol could not be had
    std::string error;       // then why, in the loader's words
};

// Opens the shared library at `path` with every symbol bound at once (a broken one fails
// here, not in the middle of a run) and finds `symbol` in it. `path` is used as it is,
// never searched for along the library path. The library stays loaded to the end of the
// process: the objects it hands out keep their code there.
ModuleSymbol LoadModuleSymbol(const std::string& path, const char* symbol);
