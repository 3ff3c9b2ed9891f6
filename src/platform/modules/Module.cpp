/*
 * Loads a shared library and looks up one symbol, returning its address or an error text.
 */
#include "platform/modules/Module.h"

#include <dlfcn.h>

ModuleSymbol LoadModuleSymbol(const std::string& path, const char* symbol) {
    // dlopen searches for a name without a slash; ours is always a path.
    if (path.find('/') == std::string::npos)
        return {nullptr, path + ": not a path to a module"};
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        return {nullptr, why ? why : path + ": cannot be loaded"};
    }
    dlerror();
    void* address = dlsym(module, symbol);
    if (address == nullptr) {
        // Read before dlclose, which may replace the message.
        const char* why = dlerror();
        dlclose(module);
        return {nullptr, why ? why : path + ": has no " + symbol};
    }
    // The module stays open on success, since closing it could unmap what the address points to.
    return {address, {}};
}
