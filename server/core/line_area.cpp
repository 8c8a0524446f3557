/*
 * Holds one block of anonymous pages and counts bytes in use apart from bytes mapped, so a change
 * of size within the mapping moves nothing. A request past the mapping takes a new block, copies
 * the used bytes and unmaps the old one. The members keep the bytes between size_ and mapped_
 * zero, which is what lets growth inside the mapping skip any clearing.
 */
#include "server/core/line_area.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

namespace murm::host::detail {

namespace {

std::size_t page_size() {
    static const std::size_t page = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return page;
}

// With 4096-byte pages, 4097 gives 8192, and 0 gives 4096 because mmap refuses a zero length.
std::size_t whole_pages(std::size_t n) {
    const std::size_t page = page_size();
    return (n == 0 ? 1 : (n + page - 1) / page) * page;
}

unsigned char* map_zero(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

}  // namespace

LineArea::LineArea(const LineArea& other) {
    if (other.size_ == 0) return;
    resize(other.size_);
    std::memcpy(data_, other.data_, other.size_);
}

LineArea::LineArea(LineArea&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LineArea& LineArea::operator=(const LineArea& other) {
    if (this != &other) {
        // The copy comes first: if mapping it throws, this area still has its old contents.
        LineArea copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LineArea& LineArea::operator=(LineArea&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

LineArea::~LineArea() { release(); }

void LineArea::release() {
    if (data_ != nullptr) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
}

void LineArea::resize(std::size_t n) {
    if (n <= mapped_ && data_ != nullptr) {
        // Shrinking and growing again must show zeros past the old end.
        if (n < size_) std::memset(data_ + n, 0, size_ - n);
        size_ = n;
        return;
    }
    const std::size_t bytes = whole_pages(n);
    unsigned char* fresh = map_zero(bytes);
    if (fresh == nullptr) throw std::bad_alloc();
    // The old bytes must be copied before release() unmaps them.
    if (size_ > 0) std::memcpy(fresh, data_, size_);
    release();
    data_ = fresh;
    size_ = n;
    mapped_ = bytes;
}

void LineArea::assign_zero(std::size_t n) {
    if (data_ == nullptr || n > mapped_) {
        // Releasing first leaves size_ at 0, so resize copies nothing; if it throws, the area is
        // empty.
        release();
        resize(n);
        return;
    }
    // Private anonymous pages read as zero again after MADV_DONTNEED.
    if (::madvise(data_, mapped_, MADV_DONTNEED) != 0) std::memset(data_, 0, mapped_);
    size_ = n;
}

}  // namespace murm::host::detail
