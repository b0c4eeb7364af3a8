#include "platform/codepage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace platform {
namespace {

// One conversion through glibc's iconv. On a sequence that the target cannot take, returns
// nullopt with the input offset (in bytes) where it stopped.
std::optional<std::string> convertAll(const char* to, const char* from, std::string_view in, std::size_t* failedAt)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *failedAt = 0;
        return std::nullopt;
    }
    std::string out(in.size() * 2 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t done = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        done = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ or EINVAL (a sequence cut off at the end)
        break;
    }
    iconv_close(cd);
    if (!ok) {
        *failedAt = in.size() - inLeft;
        return std::nullopt;
    }
    out.resize(done);
    return out;
}

std::u16string fromUtf16Le(const std::string& bytes)
{
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

std::string toUtf16Le(std::u16string_view text)
{
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// Offset of a lone byte 0x80, which Windows does not map but glibc does.
std::optional<std::size_t> findLone80(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x80) {
            return i;
        }
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            ++i; // a lead byte: the next byte is its trail, where 0x80 is allowed
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::u16string> decodeWindows31J(std::string_view bytes, CodepageError* error)
{
    std::size_t failedAt = 0;
    if (auto at = findLone80(bytes)) {
        failedAt = *at;
    } else if (auto out = convertAll("UTF-16LE", "CP932", bytes, &failedAt)) {
        return fromUtf16Le(*out);
    }
    if (error) {
        error->position = failedAt;
    }
    return std::nullopt;
}

std::optional<std::string> encodeWindows31J(std::u16string_view text, CodepageError* error)
{
    std::size_t failedAt = 0;
    if (auto out = convertAll("CP932", "UTF-16LE", toUtf16Le(text), &failedAt)) {
        // glibc maps a few look-alike characters one way (U+00A5 to 0x5C, for one); a character has
        // a Windows-31J form only when its bytes decode back to it.
        auto back = decodeWindows31J(*out);
        if (back && *back == text) {
            return out;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
            auto one = text.substr(i, n);
            std::size_t ignored = 0;
            auto bytes = convertAll("CP932", "UTF-16LE", toUtf16Le(one), &ignored);
            auto again = bytes ? decodeWindows31J(*bytes) : std::nullopt;
            if (!again || *again != one) {
                failedAt = i;
                break;
            }
            i += n - 1;
        }
    } else {
        failedAt /= 2;
    }
    if (error) {
        error->position = failedAt;
    }
    return std::nullopt;
}

} // namespace platform
