// CBlockPool: the pooled block allocator that recycles blocks by exact size, so that a running
// video reuses the memory of the frames before it instead of allocating from the heap for every
// frame.
//
// The video toolkit owns one and all images of its pipeline come from it; it can also be used on
// its own (tests, a source used without a toolkit). Images must not outlive the pool that made
// them. All operations are safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "videotoolkit/blockallocatorinterface.h"

class CBlockPool final : public CBlockAllocatorInterface
{
public:
    CBlockPool() = default;
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;
    // Frees every pooled block to the heap. Blocks still held by live images are not in the pool.
    ~CBlockPool();

    static constexpr size_t kBlockAlignment = 64;

    // Pops the most recently freed block of exactly this size, or allocates a new one from the heap
    // (outside the lock), aligned to kBlockAlignment. Null only when the heap is exhausted.
    void* Allocate(size_t size) override;
    // Pushes the block onto the stack for its size; it stays pooled until FreeAll or destruction.
    void Free(void* block, size_t size) override;

    // Returns every pooled block to the heap and empties the map (the toolkit does this when the
    // pipeline closes).
    void FreeAll();

    // Number of blocks waiting in the pool, over all sizes or for one size.
    size_t GetPooledBlockCount() const;
    size_t GetPooledBlockCount(size_t size) const;

private:
    mutable std::mutex m_lock;
    // Block size -> free blocks of exactly that size, most recently freed last. Guarded by m_lock.
    std::unordered_map<size_t, std::vector<void*>> m_pool;
};
