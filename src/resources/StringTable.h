// The program's string table: the texts that messages, captions and controls show,
// looked up by id as the platform's LoadString does. Ids 4, 8 and 25 are not used.
#pragma once

#include <optional>
#include <string>

// The text of string `id`, or the empty text for an id the table does not hold.
std::string LoadString(unsigned id);

// The text of string `id`, or nothing for an id the table does not hold.
std::optional<std::string> FindString(unsigned id);
