// CBlockAllocatorInterface: where images get their memory (the image object and its pixel buffer).
#pragma once

#include <cstddef>

class CBlockAllocatorInterface
{
public:
    // Returns a block of at least size bytes, or null when no memory is left.
    virtual void* Allocate(size_t size) = 0;
    // Takes back a block that Allocate returned for the same size.
    virtual void Free(void* block, size_t size) = 0;

protected:
    ~CBlockAllocatorInterface() = default;
};
