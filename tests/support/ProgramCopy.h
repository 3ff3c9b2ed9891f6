// Running a program from a folder of the test's own: the program is hard-linked (or
// copied) there with links to what lies beside it (djpeg, help pages, helper programs),
// so the files it keeps beside its executable land in that folder, not in the build tree.
#pragma once

#include <filesystem>

// Makes `folder` (which must not exist yet) hold `program` and links to its neighbours;
// returns the program's new path, or an empty path when that cannot be made.
std::filesystem::path MirrorProgram(const std::filesystem::path& program,
                                    const std::filesystem::path& folder);

// The program mirrored once per test process under $TMPDIR (the test's own scratch).
std::string ProgramCopy(const std::string& program);
