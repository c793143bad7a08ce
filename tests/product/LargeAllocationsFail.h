#pragma once
// Makes the program's large allocations fail, as they would when memory runs out, while an object
// of this class lives. A program that links LargeAllocationsFail.cpp has its allocation functions
// replaced, so it stands alone.

#include <cstddef>

class LargeAllocationsFail {
public:
    // Every allocation of at least `size` bytes throws std::bad_alloc.
    explicit LargeAllocationsFail(size_t size);
    ~LargeAllocationsFail();
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;
};
