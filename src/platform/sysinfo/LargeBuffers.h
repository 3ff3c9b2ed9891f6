// Large buffers (decoded frames, chunk and file buffers) taken from the system one by one
// rather than from the heap.
#pragma once

// From now on every allocation of 256 KiB or more is its own mapping, given back to the
// system whole when freed. Frames are freed on threads other than the one that made them;
// kept in the heaps of many threads, freed frames would stay resident, so the peak would
// grow with the length of a run instead of with the frames in flight.
void MapLargeBuffersApart();
