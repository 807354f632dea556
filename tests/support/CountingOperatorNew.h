#pragma once

// Replaces the global allocation functions with ones that count, for tests
// that prove a path allocates nothing. Include it in exactly one source
// file of a test binary of its own: no other test should see the counting.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace framewell::test {

namespace allocation_detail {
// An AllocationCounter counts on the thread that made it only; an
// AllThreadsAllocationCounter counts on every thread while it lives.
inline thread_local bool countingHere = false;
inline std::atomic<bool> countingEverywhere{false};
inline std::atomic<long> allocations{0};

inline void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (countingHere || countingEverywhere.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) {
            p = nullptr;
        }
    } else {
        p = std::malloc(size);
    }
    return p;
}

inline void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = allocate(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace allocation_detail

// Allocations made on this thread between construction and `count()`.
class AllocationCounter {
public:
    AllocationCounter() {
        allocation_detail::allocations = 0;
        allocation_detail::countingHere = true;
    }
    ~AllocationCounter() { allocation_detail::countingHere = false; }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    long count() const { return allocation_detail::allocations.load(); }
};

// Allocations made on any thread (workers, a device's execution and
// completion threads) between construction and `count()`. For a path that
// crosses threads; nothing else in the binary may run meanwhile.
class AllThreadsAllocationCounter {
public:
    AllThreadsAllocationCounter() {
        allocation_detail::allocations = 0;
        allocation_detail::countingEverywhere = true;
    }
    ~AllThreadsAllocationCounter() { allocation_detail::countingEverywhere = false; }
    AllThreadsAllocationCounter(const AllThreadsAllocationCounter&) = delete;
    AllThreadsAllocationCounter& operator=(const AllThreadsAllocationCounter&) = delete;
    long count() const { return allocation_detail::allocations.load(); }
};

}  // namespace framewell::test

void* operator new(std::size_t size) { return framewell::test::allocation_detail::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return framewell::test::allocation_detail::allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    return framewell::test::allocation_detail::allocateOrThrow(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return framewell::test::allocation_detail::allocateOrThrow(size, std::size_t(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return framewell::test::allocation_detail::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return framewell::test::allocation_detail::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return framewell::test::allocation_detail::allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return framewell::test::allocation_detail::allocate(size, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
