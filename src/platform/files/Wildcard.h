// File-name wildcards as the platform's directory search matches them.
//
// '*' matches any run of characters (none included), '?' exactly one character; every other
// byte matches itself, with 'A'-'Z' and 'a'-'z' taken as equal (bytes outside ASCII compare
// as they are). A pattern of "*.*" matches every name, dot or not, as on the platform.
#pragma once

#include <string_view>

bool MatchWildcard(std::string_view pattern, std::string_view name);
