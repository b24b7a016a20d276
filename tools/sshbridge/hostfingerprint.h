#pragma once

#include <cstddef>
#include <string>

// The tunnel server's host key is pinned by its MD5 fingerprint, written as sixteen
// two-digit lower-case hexadecimal bytes separated by colons (47 characters).
class HostFingerprint
{
public:
    // The fingerprint text of an MD5 digest.
    static std::string fromDigest(const unsigned char *digest, std::size_t length);
    // The given text in lower case when it has that form; empty otherwise.
    static std::string normalised(const std::string &text);
};
