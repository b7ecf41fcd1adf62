// A checkpoint backend that keeps moments of the run inside the process, to
// come back to them: its streams hold the compact binary form of the state
// (BinarySerialization.h) rather than JSON text, and a memory hands it its
// pages rather than their bytes, so that a moment keeps only the pages
// written since the moment before. A checkpoint run asks its backend for this
// interface ("cp.SnapshotStreamInterface") to know which kind it serves.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>
#include <vector>

namespace cp {

// The storage of a memory, page by page, as its checkpoint reaches it.
class MemoryPages
{
public:
    struct Page
    {
        uint64_t base;
        uint32_t size;
        uint8_t* storage;
    };

    // The pages the memory holds now, each once, from the lowest; the ones
    // never written are not among them.
    virtual std::vector<Page> pages() = 0;
    // The storage of the page at base, made when the memory had none.
    virtual uint8_t* makePage(uint64_t base) = 0;
    // The memory gives the page at base up: reads of it see the memory's
    // fill again, as before the page was first written.
    virtual void dropPage(uint64_t base) = 0;

protected:
    ~MemoryPages() {}
};

class SnapshotStreamInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "cp.SnapshotStreamInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // Saving: the memory's pages, under the stream's name, as they are now.
    virtual void savePages(const char* stream, MemoryPages& memory) = 0;
    // Restoring: makes the memory hold the pages, and only the pages, of
    // the moment restored. Throws cp::StreamError when the moment has none
    // of the stream.
    virtual void restorePages(const char* stream, MemoryPages& memory) = 0;
};

} // namespace cp
