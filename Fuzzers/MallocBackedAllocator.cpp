// Under libFuzzer the base library's allocator entry points go over malloc:
// the sanitizers then see every block of its containers (an overflow or a
// use after free is a report), and the leak checker follows pointers kept
// in them, so objects held on purpose for the process's life stay reachable.
#include "../Tests/ZazUri/MallocBackedAllocator.h"
