#pragma once

// Reads typed values from the front of a fuzz input. Past the end every value reads as zero, so an input of
// any length describes one complete case.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size) {}

    template <typename T> T take() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        const size_t n = std::min(sizeof value, size_);
        if (n > 0) std::memcpy(&value, data_, n);
        skip(n);
        return value;
    }

    uint8_t byte() { return take<uint8_t>(); }

    // A value in lo … hi (inclusive), from two bytes.
    int32_t intIn(int32_t lo, int32_t hi) {
        const uint32_t range = static_cast<uint32_t>(static_cast<int64_t>(hi) - lo) + 1u;
        return static_cast<int32_t>(lo + static_cast<int64_t>(take<uint16_t>() % range));
    }

    // Up to n bytes; fewer when the input ends first.
    const uint8_t* takeBytes(size_t n, size_t& got) {
        got = std::min(n, size_);
        const uint8_t* start = data_;
        skip(got);
        return start;
    }

    const uint8_t* rest() const { return data_; }
    size_t remaining() const { return size_; }

private:
    void skip(size_t n) {
        data_ += n;
        size_ -= n;
    }

    const uint8_t* data_;
    size_t size_;
};

// Fills target with the bytes repeated; zeros when there are none.
inline void FillRepeating(uint8_t* target, size_t targetSize, const uint8_t* bytes, size_t count) {
    if (count == 0) {
        std::memset(target, 0, targetSize);
        return;
    }
    for (size_t done = 0; done < targetSize;) {
        const size_t n = std::min(count, targetSize - done);
        std::memcpy(target + done, bytes, n);
        done += n;
    }
}

// Stops the run with a message; libFuzzer and the regression driver both report the input.
[[noreturn]] void FuzzCheckFailed(const char* what, const char* file, int line);
// A macro, as only a macro can name the failed condition and its line.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__);                                   \
    } while (false)
