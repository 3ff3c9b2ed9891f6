// The program's version block: the values the About dialog, the e-mail links and the
// system report show, as constant bytes in the ELF section VersionSectionName.
//
// The block is read back from the program's file (VersionInfo), not from memory. The
// linker only takes VersionResource.o from kl_resources into a program that refers to a
// symbol of it, so VersionInfo refers to ProgramVersionBlock: every program that can
// read its own version carries one.
#pragma once

#include "platform/Types.h"

#include <span>

// The block as linked into this program.
std::span<const BYTE> ProgramVersionBlock();
