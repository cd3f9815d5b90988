// Helpers shared by the pipeline tests: a trace capture and an allocator that can be made to fail.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "shared/trace.h"
#include "videotoolkit/blockpool.h"

// Collects the trace messages written while it lives.
class CTraceCapture
{
public:
    struct CMessage
    {
        uint32_t type;
        std::string text;
    };

    CTraceCapture()
    {
        CTraceLog::GetInstance();
        CTraceLog::SetObserver(&CTraceCapture::Observe, this);
    }
    ~CTraceCapture() { CTraceLog::SetObserver(nullptr, nullptr); }

    std::vector<CMessage> Messages() const
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

    // Number of messages of this type whose text equals text.
    size_t Count(uint32_t type, const std::string& text) const
    {
        std::lock_guard lock(m_lock);
        size_t n = 0;
        for (const CMessage& m : m_messages)
            n += m.type == type && m.text == text;
        return n;
    }

    size_t CountErrors() const
    {
        std::lock_guard lock(m_lock);
        size_t n = 0;
        for (const CMessage& m : m_messages)
            n += m.type == mtError;
        return n;
    }

    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_messages.clear();
    }

private:
    static void Observe(void* context, uint32_t type, const char* text, const char*, int)
    {
        auto* self = static_cast<CTraceCapture*>(context);
        std::lock_guard lock(self->m_lock);
        self->m_messages.push_back({type, text});
    }

    mutable std::mutex m_lock;
    std::vector<CMessage> m_messages;
};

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
