#include "LargeAllocationsFail.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The size from which allocations fail; 0 while none does.
std::atomic<size_t> s_failFromSize{0};

}  // namespace

LargeAllocationsFail::LargeAllocationsFail(size_t size) {
    s_failFromSize = size;
}

LargeAllocationsFail::~LargeAllocationsFail() {
    s_failFromSize = 0;
}

// The array forms come through these.
void* operator new(size_t size) {
    const size_t limit = s_failFromSize;
    if (limit != 0 && size >= limit) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
