// A line's module area (vdaoff): zero-filled bytes in pages of their own,
// taken from the kernel with mmap. A page the module never writes is never
// made resident, and clearing the area (at logon) hands its pages back, so
// an idle line or an unused tail of the area (form answers, reserved room)
// costs no memory.
#pragma once

#include <cstddef>

namespace murm::host::detail {

class LineArea {
public:
    LineArea() = default;
    LineArea(const LineArea& other);
    LineArea(LineArea&& other) noexcept;
    LineArea& operator=(const LineArea& other);
    LineArea& operator=(LineArea&& other) noexcept;
    ~LineArea();

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // `n` bytes; those past the old size are zero. Throws std::bad_alloc
    // when no memory can be mapped (the area is then unchanged).
    void resize(std::size_t n);
    // `n` bytes, all zero; the old pages go back to the kernel.
    void assign_zero(std::size_t n);

private:
    void release();

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;      // bytes in use
    std::size_t mapped_ = 0;    // bytes mapped (whole pages)
};

}  // namespace murm::host::detail
