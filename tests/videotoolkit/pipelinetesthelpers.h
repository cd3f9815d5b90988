// Helpers shared by the pipeline tests: a trace capture and an allocator that can be made to fail.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "shared/trace.h"
#include "support/tracecapture.h"
#include "videotoolkit/blockpool.h"

// A pool whose Allocate fails once a budget of successful calls is used up; counts live blocks.
class CFailingAllocator final : public CBlockAllocatorInterface
{
public:
    explicit CFailingAllocator(int successfulAllocations) : m_budget(successfulAllocations) {}

    void* Allocate(size_t size) override
    {
        if (m_budget.fetch_sub(1) <= 0)
            return nullptr;
        ++m_live;
        return m_pool.Allocate(size);
    }
    void Free(void* block, size_t size) override
    {
        --m_live;
        m_pool.Free(block, size);
    }
    int Live() const { return m_live.load(); }

private:
    std::atomic<int> m_budget;
    std::atomic<int> m_live{0};
    CBlockPool m_pool;
};
