#include "platform/sharedmemory.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Every holder keeps a shared OFD lock on byte 0 of its segment. A segment whose byte 0 nobody
// locks has no live holder: its processes closed it or died.
bool TakeHolderLock(int fd)
{
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when an open file description other than fd's holds the segment.
bool HasOtherHolders(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return true; // when in doubt, never remove a name someone may use
    return lock.l_type != F_UNLCK;
}

// Creating, opening and removing names is serialised per user by one lock file, so that the
// holder check and the unlink that follows it cannot race with another process.
class CNamespaceLock
{
public:
    CNamespaceLock()
    {
        std::string name = "/kelvora-" + std::to_string(::getuid()) + ".lock";
        m_fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CNamespaceLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }
    CNamespaceLock(const CNamespaceLock&) = delete;
    CNamespaceLock& operator=(const CNamespaceLock&) = delete;

private:
    int m_fd = -1;
};

uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

} // namespace

std::string SharedObjectName(const std::string& name)
{
    std::string result = "/kelvora-" + std::to_string(::getuid()) + "-";
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == '\0')
            c = '_';
    constexpr size_t kMaxName = 200; // NAME_MAX is 255; leave room for the prefix
    if (safe.size() > kMaxName) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a(name)));
        safe = safe.substr(0, kMaxName - 17) + hash;
    }
    return result + safe;
}

bool CSharedMemory::Map(int fd, size_t size)
{
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return false;
    if (!TakeHolderLock(fd)) {
        int error = errno;
        ::munmap(data, size);
        errno = error;
        return false;
    }
    m_fd = fd;
    m_data = data;
    m_size = size;
    return true;
}

bool CSharedMemory::Create(const std::string& name, size_t size,
                           const std::function<void(void*)>& init)
{
    Close();
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    std::string shmName = SharedObjectName(name);
    CNamespaceLock guard;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || !Map(fd, size)) {
                int error = errno;
                ::close(fd);
                ::shm_unlink(shmName.c_str());
                errno = error;
                return false;
            }
            m_shmName = shmName;
            m_existed = false;
            if (init)
                init(m_data);
            return true;
        }
        if (errno != EEXIST)
            return false;
        fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (!HasOtherHolders(fd)) {
            // Left behind by processes that are gone: start afresh.
            ::close(fd);
            ::shm_unlink(shmName.c_str());
            continue;
        }
        return AttachExisting(fd, shmName, size);
    }
    errno = EAGAIN;
    return false;
}

bool CSharedMemory::Open(const std::string& name, size_t size)
{
    Close();
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    std::string shmName = SharedObjectName(name);
    CNamespaceLock guard;
    int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (!HasOtherHolders(fd)) {
        ::close(fd);
        ::shm_unlink(shmName.c_str());
        errno = ENOENT;
        return false;
    }
    return AttachExisting(fd, shmName, size);
}

bool CSharedMemory::AttachExisting(int fd, const std::string& shmName, size_t size)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    if (!Map(fd, size)) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    m_shmName = shmName;
    m_existed = true;
    return true;
}

void CSharedMemory::Close()
{
    if (m_fd < 0)
        return;
    {
        CNamespaceLock guard;
        if (!HasOtherHolders(m_fd))
            ::shm_unlink(m_shmName.c_str());
        ::munmap(m_data, m_size);
        ::close(m_fd);
    }
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
}

} // namespace Platform
