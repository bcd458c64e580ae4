#include "platform/pc/sdl_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

SdlLibrary loaded;

bool load_into(SdlLibrary& lib) {
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return false;
    }
    bool complete = true;
#define PLATFORM_SDL_LOAD(name)                                           \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    complete = complete && lib.name != nullptr;
    PLATFORM_SDL_FUNCTIONS(PLATFORM_SDL_LOAD)
#undef PLATFORM_SDL_LOAD
    // The library stays loaded for the rest of the run: its threads and handlers may outlive
    // the window.
    return complete;
}

}  // namespace

const SdlLibrary* load_sdl() {
    static const bool ok = load_into(loaded);
    return ok ? &loaded : nullptr;
}

}  // namespace platform
