// UTF-8 helpers of the local services: decoding, encoding, validation, and GBK for clients that send it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::localsvc {

// Code points of a UTF-8 string; every invalid or truncated sequence becomes U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view s);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t cp);
std::string EncodeUtf8(const std::vector<char32_t>& cps);

// GBK (code page 936) to UTF-8; nullopt when the bytes are not GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

}  // namespace ql::localsvc
