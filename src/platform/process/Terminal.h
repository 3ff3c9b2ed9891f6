// What the program's standard error is: a terminal (and how wide), or a file or pipe.
#pragma once

bool StandardErrorIsTerminal();

// The terminal's width in columns; 80 when it cannot be told or is implausibly narrow.
int StandardErrorColumns();
