#include "platform/ui/Shell.h"

// Built without a sound library: the finish sound is simply not played.
void PlayEventSound(const std::string&) {}
