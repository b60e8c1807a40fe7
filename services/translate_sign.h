// The translation service's sign, as the program makes it and the local services check it: MD5 (RFC 1321)
// of appid + q + salt + key, q in UTF-8, written as 32 lowercase hexadecimal digits. Header-only, with
// nothing of the program's own included: the local services include it as well.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace ql {

// MD5 of the bytes in lowercase hexadecimal; empty when the digest cannot be made.
inline std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

inline std::string TranslateSignOf(std::string_view appId, std::string_view q, std::string_view salt,
                                   std::string_view signKey) {
    std::string signedText;
    signedText.reserve(appId.size() + q.size() + salt.size() + signKey.size());
    signedText.append(appId).append(q).append(salt).append(signKey);
    return Md5Hex(signedText);
}

}  // namespace ql
