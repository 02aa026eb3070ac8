// A buffer on a page boundary: the kernel copies file data into and out of
// it a third faster than into memory malloc aligns only to 16 bytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace tar {

class AlignedBuffer {
public:
    explicit AlignedBuffer(size_t size) : data_(allocate(size)), size_(size) {}
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    char& operator[](size_t i) { return data_[i]; }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    static char* allocate(size_t size) {
        constexpr size_t kPage = 4096;
        void* p = std::aligned_alloc(kPage, (size + kPage - 1) / kPage * kPage);
        if (!p) throw std::bad_alloc();
        return static_cast<char*>(p);
    }
    std::unique_ptr<char[], Free> data_;
    size_t size_;
};

}  // namespace tar
