// Affinity masks for tests that narrow the CPUs this process may run on.
#pragma once

#include <sched.h>

// The first `count` CPUs that `allowed` holds (all of them when it holds fewer).
inline cpu_set_t first_cpus_of(const cpu_set_t& allowed, int count) {
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &narrow);
            ++taken;
        }
    }
    return narrow;
}
