// Named shared memory between processes, with the lifetime of a Win32 named object: the name
// exists while some process holds the block open, and a block left behind by processes that died
// is treated as absent (and cleared away) by the next one that creates or opens the name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Platform {

// The shm_open name that stands for a program-level object name (any text; per user).
std::string SharedObjectName(const std::string& name);

class CSharedMemory
{
public:
    CSharedMemory() = default;
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;
    ~CSharedMemory() { Close(); }

    // Creates the named block of size bytes (zeroed; init, when given, fills it before any other
    // process can open the name), or opens it when it exists. False on failure (errno is set).
    bool Create(const std::string& name, size_t size, const std::function<void(void*)>& init = {});
    // Opens an existing block of at least size bytes. False with errno ENOENT when no live
    // process holds the name, EINVAL when the existing block is smaller than size.
    bool Open(const std::string& name, size_t size);
    // Unmaps and closes; the last holder removes the name.
    void Close();

    bool IsOpen() const { return m_data != nullptr; }
    // True when the last Create found the block already there.
    bool AlreadyExisted() const { return m_existed; }
    void* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    bool Map(int fd, size_t size);
    // Maps a segment that another holder created; takes over (and on failure closes) fd.
    // Called with the namespace lock held.
    bool AttachExisting(int fd, const std::string& shmName, size_t size);

    std::string m_shmName;
    int m_fd = -1;
    void* m_data = nullptr;
    size_t m_size = 0;
    bool m_existed = false;
};

} // namespace Platform
