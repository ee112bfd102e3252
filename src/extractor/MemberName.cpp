/*
 * Turns the name bytes stored in an archive into a file name and into text fit for a report.
 * decodeName settles the encoding, flatName then cuts the folders off the decoded text, and
 * displayName escapes what cannot be printed. One strict check of a single UTF-8 sequence serves
 * isValidUtf8 and displayName alike.
 */
#include "MemberName.h"

#include <cerrno>

#include <iconv.h>

namespace Zovt::Extractor {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, or 0 (overlong forms, surrogates
// and values past U+10FFFF are not well-formed).
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unconditionally, so text must not be empty; both callers loop only
    // while bytes remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only. ED A0 80 would be the surrogate U+D800: lead ED
    // lowers high to 9F, so A0 is refused.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// Owns one iconv handle and closes it once, hence no copies. If the handle could not be opened,
// every decode fails and decodeName keeps the raw bytes.
class Cp936Decoder
{
public:
    Cp936Decoder() : m_handle(::iconv_open("UTF-8", "CP936")) {}
    ~Cp936Decoder()
    {
        if (m_handle != iconv_t(-1))
            ::iconv_close(m_handle);
    }
    Cp936Decoder(const Cp936Decoder &) = delete;
    Cp936Decoder &operator=(const Cp936Decoder &) = delete;

    bool decode(std::string_view in, std::string &out)
    {
        if (m_handle == iconv_t(-1))
            return false;
        ::iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        // A CP936 character of at most two bytes becomes at most three bytes of UTF-8.
        out.assign(in.size() * 3 / 2 + 4, '\0');
        char *inPtr = const_cast<char *>(in.data());
        std::size_t inLeft = in.size();
        char *outPtr = out.data();
        std::size_t outLeft = out.size();
        if (::iconv(m_handle, &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1) || inLeft != 0)
            return false;
        // Drops the unused end of the buffer: two bytes in give 2 * 3 / 2 + 4 = 7, and a
        // three-byte result leaves outLeft at 4.
        out.resize(out.size() - outLeft);
        return true;
    }

private:
    iconv_t m_handle;
};

} // namespace

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string decodeName(std::string_view stored, bool utf8Flag)
{
    if (utf8Flag)
        return std::string(stored);
    // One converter per thread, since an iconv handle carries conversion state between calls.
    thread_local Cp936Decoder decoder;
    std::string decoded;
    if (decoder.decode(stored, decoded) && isValidUtf8(decoded))
        return decoded;
    return std::string(stored);
}

std::string flatName(std::string_view memberName)
{
    // Needs the decoded name: in code page 936 the second byte of a character can be 0x5C, which
    // would pass for a backslash here.
    const std::size_t separator = memberName.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? memberName : memberName.substr(separator + 1);
    if (last.empty() || last == "." || last == "..")
        return {};
    return std::string(last);
}

std::string displayName(std::string_view name, std::size_t maxSize)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        // Tested before each append, so a character is never split and a name that just fits gets
        // no dots.
        if (out.size() >= maxSize)
            return out + "...";
        const auto lead = static_cast<unsigned char>(name.front());
        const std::size_t length = utf8SequenceLength(name);
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            out += "\\x";
            out += Hex[lead >> 4];
            out += Hex[lead & 0xF];
            name.remove_prefix(1);
        } else {
            out.append(name.substr(0, length));
            name.remove_prefix(length);
        }
    }
    return out;
}

} // namespace Zovt::Extractor
