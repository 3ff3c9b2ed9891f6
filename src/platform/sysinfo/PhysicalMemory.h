// How much memory the machine has, and how much the process's control group lets it use,
// for sizing what a run keeps in flight.
#pragma once

#include <cstdint>
#include <string>

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// The smallest memory limit set on the process's control group or any group above it
// (cgroup v2 `memory.max`, v1 `memory.limit_in_bytes`); 0 when none is set or none can be
// read. A container or a systemd unit with a limit is killed past it, whatever the
// machine has.
uint64_t ControlGroupMemoryLimitBytes();

// The same from given texts, for tests: `procCgroup` as /proc/self/cgroup reads, `mounts`
// as /proc/self/mounts reads (the limits are read from the files under those mounts).
uint64_t ControlGroupMemoryLimitBytes(const std::string& procCgroup, const std::string& mounts);
