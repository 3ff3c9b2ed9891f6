// Texts of the run's messages: a string-table entry filled in like the platform's
// printf-like formatter. The result is not cut.
#pragma once

#include <string>

std::string FormatStringId(unsigned id, ...);
