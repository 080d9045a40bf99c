// The program's allocations during a run, for a fuzz target linked with
// --wrap=malloc, which reaches the program's own calls to malloc: counted,
// and freed after the run, as the end of a process would free them.
// Included once, by the target's own file.
#ifndef FRONTLY_COUNTED_MALLOC_H
#define FRONTLY_COUNTED_MALLOC_H

#include <stdlib.h>

extern "C" void* __real_malloc(size_t size);

static bool g_counting;
static int g_allocations;
static void* g_blocks[1 << 16];

extern "C" void* __wrap_malloc(size_t size)
{
    void* block = __real_malloc(size);
    if (g_counting && g_allocations < int(sizeof g_blocks / sizeof g_blocks[0]))
        g_blocks[g_allocations++] = block;
    return block;
}

// Runs run(); returns how many blocks the program allocated in it, and
// frees them.
template <typename Run>
int CountAllocations(Run run)
{
    g_allocations = 0;
    g_counting = true;
    run();
    g_counting = false;
    for (int i = 0; i < g_allocations; ++i)
        free(g_blocks[i]);
    return g_allocations;
}

#endif
