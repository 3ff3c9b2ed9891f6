// For programs that link the MP4 and Matroska writer in (the tests): use it directly.
#pragma once

void UseLinkedLibavVideoFiles();
