/*
 * Writes a digest as colon-separated lower-case hex and brings a given fingerprint into the same
 * form, so that the two can be compared as plain strings.
 */
#include "hostfingerprint.h"

std::string HostFingerprint::fromDigest(const unsigned char *digest, std::size_t length)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

std::string HostFingerprint::normalised(const std::string &text)
{
    if (text.size() != 47)
        return {};
    std::string result = text;
    for (std::size_t i = 0; i < result.size(); ++i) {
        char &c = result[i];
        // Indexes 2, 5, 8 and so on up to 44 must be colons, which leaves 32 digits of the 47
        // characters.
        if (i % 3 == 2) {
            if (c != ':')
                return {};
            continue;
        }
        if (c >= 'A' && c <= 'F')
            c = char(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return result;
}
