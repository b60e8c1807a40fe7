// GIFs whose frames are one colour throughout, however large, written directly: LZW's longest strings of
// one index grow by one at each code, so a frame of 900 megapixels takes about 600 KB. What a decompression
// bomb sends; valid GIF that any decoder reads whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace ql::localsvc::testing {

namespace gifbomb {

class BitWriter {
public:
    void Put(uint32_t code, int width) {
        acc_ |= static_cast<uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_ += static_cast<char>(acc_ & 0xFF);
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // The codes in sub-blocks of at most 255 bytes, then the empty block that ends them.
    std::string Blocks() {
        if (bits_ > 0) bytes_ += static_cast<char>(acc_ & 0xFF);
        std::string out;
        for (size_t at = 0; at < bytes_.size(); at += 255) {
            const size_t n = std::min<size_t>(255, bytes_.size() - at);
            out += static_cast<char>(n);
            out.append(bytes_, at, n);
        }
        return out + '\0';
    }

private:
    uint64_t acc_ = 0;
    int bits_ = 0;
    std::string bytes_;
};

inline void Put16(std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

// The LZW data of `pixels` pixels of index 0, a minimum code size of 2, coded as a greedy encoder codes them
// (giflib's rules for the code width and the table's reset).
inline std::string UniformLzw(uint64_t pixels) {
    constexpr uint32_t kClear = 4, kEnd = 5, kFirst = 6, kLast = 4095;
    BitWriter w;
    uint32_t next = kFirst;
    int width = 3;
    uint32_t widthLimit = 1u << width;
    const auto out = [&](uint32_t code) {
        w.Put(code, width);
        if (next >= widthLimit && code <= kLast) widthLimit = 1u << ++width;
    };
    out(kClear);
    uint64_t longest = 1;  // the longest run of index 0 the table holds
    for (uint64_t left = pixels; left > 0;) {
        const uint64_t length = std::min(longest, left);
        out(length == 1 ? 0 : kFirst + static_cast<uint32_t>(length - 2));
        left -= length;
        if (left == 0) break;
        if (next >= kLast) {
            out(kClear);
            next = kFirst;
            width = 3;
            widthLimit = 1u << width;
            longest = 1;
        } else {
            ++next;
            ++longest;
        }
    }
    out(kEnd);
    return w.Blocks();
}

}  // namespace gifbomb

// A GIF89a of a screen of width x height and `frames` frames covering it, each light grey (ee ee ee)
// throughout.
inline std::string UniformGif(int width, int height, int frames) {
    std::string s = "GIF89a";
    gifbomb::Put16(s, width);
    gifbomb::Put16(s, height);
    s += '\x81';  // a global table of 4 colours
    s += '\0';
    s += '\0';
    s += std::string("\xee\xee\xee\0\0\0\xff\0\0\0\xff\0", 12);
    const std::string data = gifbomb::UniformLzw(static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
    for (int f = 0; f < frames; ++f) {
        s += '\x2c';
        gifbomb::Put16(s, 0);
        gifbomb::Put16(s, 0);
        gifbomb::Put16(s, width);
        gifbomb::Put16(s, height);
        s += '\0';
        s += '\x02';
        s += data;
    }
    return s + ';';
}

}  // namespace ql::localsvc::testing
