#include "videotoolkit/blockpool.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "shared/trace.h"

CBlockPool::~CBlockPool()
{
    FreeAll();
}

void* CBlockPool::Allocate(size_t size)
{
    {
        std::lock_guard lock(m_lock);
        std::vector<void*>& stack = m_pool[size];
        if (!stack.empty()) {
            void* block = stack.back();
            stack.pop_back();
            return block;
        }
    }
    // A zero-byte request still gets a distinct block, so that Free can pool it like any other.
    // Blocks start on a cache line, so that pictures can be written with whole aligned vectors.
    void* block = nullptr;
    const int error = ::posix_memalign(&block, kBlockAlignment, size ? size : 1);
    if (error != 0) {
        KV_ERROR("Call to posix_memalign(&block, " << kBlockAlignment << ", " << size
                                                   << ") has failed with error " << error);
        return nullptr;
    }
    return block;
}

void CBlockPool::Free(void* block, size_t size)
{
    if (!block)
        return;
    std::lock_guard lock(m_lock);
    try {
        m_pool[size].push_back(block);
    } catch (const std::bad_alloc&) {
        // No room to remember the block: give it back to the heap rather than lose it.
        std::free(block);
    }
}

void CBlockPool::FreeAll()
{
    std::unordered_map<size_t, std::vector<void*>> pool;
    {
        std::lock_guard lock(m_lock);
        pool.swap(m_pool);
    }
    for (auto& [size, stack] : pool)
        for (void* block : stack)
            std::free(block);
}

size_t CBlockPool::GetPooledBlockCount() const
{
    std::lock_guard lock(m_lock);
    size_t count = 0;
    for (const auto& [size, stack] : m_pool)
        count += stack.size();
    return count;
}

size_t CBlockPool::GetPooledBlockCount(size_t size) const
{
    std::lock_guard lock(m_lock);
    auto it = m_pool.find(size);
    return it == m_pool.end() ? 0 : it->second.size();
}
