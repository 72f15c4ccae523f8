#include "platform/PageBlock.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Blocks this large ask for huge pages where the system offers them on
// request: a buffer filled to many megabytes then takes one fault per 2 MiB
// instead of one per page. A refusal only costs the faults it would save.
constexpr std::size_t kHugeFrom = std::size_t{2} << 20;

void* Advise(void* p, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    if (size >= kHugeFrom)
        ::madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace

std::size_t PageSize()
{
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

void* AllocatePages(std::size_t size)
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return Advise(p, size);
}

void* ResizePages(void* block, std::size_t oldSize, std::size_t newSize)
{
    if (!block)
        return AllocatePages(newSize);
    void* p = ::mremap(block, oldSize, newSize, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return Advise(p, newSize);
}

void FreePages(void* block, std::size_t size)
{
    if (block)
        ::munmap(block, size);
}
