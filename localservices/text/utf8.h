// UTF-8 helpers of the local services: decoding, encoding, validation, and GBK for clients that send it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/utf8.h"

namespace ql::localsvc {

// The decoder and encoder are the program's own (web/utf8.h).
using ql::AppendUtf8;
using ql::IsValidUtf8;

// Code points of a UTF-8 string; every invalid or truncated sequence becomes U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view s);
std::string EncodeUtf8(const std::vector<char32_t>& cps);

// GBK (code page 936) to UTF-8; nullopt when the bytes are not GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

}  // namespace ql::localsvc
