#include "platform/ui/Shell.h"

#include <canberra.h>
#include <dlfcn.h>

#include <mutex>

namespace {

// ALSA's own handler prints some sixteen lines per sound on a machine without a sound
// card ("cannot find card '0'"); a missing device is no news to the user of a terminal.
// libcanberra's ALSA backend loads libasound later, and the handler is the library's, so
// it is set once here, before the first context opens.
void ignoreAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) {
        return; // no ALSA: the backend that would print cannot load either
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(ignoreAlsaErrors);
    }
    // Kept loaded: the handler lives in the library the backend will use.
}

// One context for the program's life: opening one costs a connection to the sound server.
ca_context* soundContext() {
    static ca_context* context = [] {
        silenceAlsa();
        ca_context* made = nullptr;
        if (ca_context_create(&made) != CA_SUCCESS) {
            return static_cast<ca_context*>(nullptr);
        }
        ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "Kinoloom", CA_PROP_APPLICATION_ID,
                                "org.kinoloom.Kinoloom", nullptr);
        if (ca_context_open(made) != CA_SUCCESS) {
            ca_context_destroy(made);
            return static_cast<ca_context*>(nullptr);
        }
        return made;
    }();
    return context;
}

} // namespace

void PlayEventSound(const std::string& eventName) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    ca_context* context = soundContext();
    if (!context) {
        return;
    }
    // ca_context_play returns at once; the sound plays on the server's side. An event the
    // theme has no sound for falls back to the theme's default completion sound, then bell.
    for (const char* id : {eventName.c_str(), "complete", "bell"}) {
        const int result = ca_context_play(context, 0, CA_PROP_EVENT_ID, id,
                                           CA_PROP_EVENT_DESCRIPTION, eventName.c_str(), nullptr);
        if (result != CA_ERROR_NOTFOUND) {
            return;
        }
    }
}
