// Collects what the trace log emits while it lives, so tests can check the exact messages a
// component reported. One capture at a time: the trace log has a single observer.
#pragma once

#include "shared/trace.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class CTraceCapture
{
public:
    struct CMessage
    {
        uint32_t type;
        std::string text;
        std::string source;
        int line;
    };

    CTraceCapture()
    {
        CTraceLog::GetInstance();
        CTraceLog::SetObserver(&CTraceCapture::Observe, this);
    }
    ~CTraceCapture() { CTraceLog::SetObserver(nullptr, nullptr); }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    std::vector<CMessage> Messages() const
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

    // Texts of every message, or of the messages of one type.
    std::vector<std::string> Texts() const { return TextsOf(kAnyType); }
    std::vector<std::string> Errors() const { return TextsOf(mtError); }

    // Whether any message contains text.
    bool Contains(const std::string& text) const
    {
        for (const std::string& t : Texts())
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Whether an Error reads exactly text.
    bool HasError(const std::string& text) const { return Count(mtError, text) > 0; }

    // Whether an Error has the form "Call to ... has failed with error ...".
    bool HasCallFailure() const
    {
        for (const std::string& e : Errors())
            if (e.rfind("Call to ", 0) == 0 && e.find(" has failed with error ") != e.npos)
                return true;
        return false;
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

    size_t CountErrors() const { return Errors().size(); }
    size_t Count() const
    {
        std::lock_guard lock(m_lock);
        return m_messages.size();
    }

    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_messages.clear();
    }

private:
    static constexpr uint32_t kAnyType = UINT32_MAX;

    std::vector<std::string> TextsOf(uint32_t type) const
    {
        std::lock_guard lock(m_lock);
        std::vector<std::string> texts;
        for (const CMessage& m : m_messages)
            if (type == kAnyType || m.type == type)
                texts.push_back(m.text);
        return texts;
    }

    // Called with the trace lock held, from whichever thread reported.
    static void Observe(void* context, uint32_t type, const char* text, const char* source,
                        int line)
    {
        auto* self = static_cast<CTraceCapture*>(context);
        std::lock_guard lock(self->m_lock);
        self->m_messages.push_back({type, text, source ? source : "", line});
    }

    mutable std::mutex m_lock;
    std::vector<CMessage> m_messages;
};
