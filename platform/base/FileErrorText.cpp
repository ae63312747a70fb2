/*
 * Words the reason for a failed write from its error number and joins it to a message.
 * FileErrorCause picks the words; WithFileErrorCause adds them as a new sentence,
 * EndWithFileErrorCause after a colon. FilePathText turns a path into wide text for these
 * messages.
 */
#include "platform/base/FileErrorText.h"

#include <cerrno>
#include <vector>

#include "platform/base/CFBase.h"
#include "platform/base/WholeFile.h"

std::wstring FilePathText(const std::string& path) {
    std::wstring text;
    if (CFStringRef string = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
                                                     CFIndex(path.size()), kCFStringEncodingUTF8, false)) {
        const CFRange all{0, CFStringGetLength(string)};
        CFIndex bytes = 0;
        // The first call only counts the bytes needed, the second fills a buffer of exactly that
        // size.
        CFStringGetBytes(string, all, kCFStringEncodingUTF32LE, '?', false, nullptr, 0, &bytes);
        std::vector<UInt8> units(static_cast<size_t>(bytes));
        CFStringGetBytes(string, all, kCFStringEncodingUTF32LE, '?', false, units.data(), bytes, &bytes);
        CFRelease(string);
        for (size_t i = 0; i + 4 <= units.size(); i += 4)
            text += wchar_t(units[i] | (units[i + 1] << 8) | (units[i + 2] << 16) | (UInt32(units[i + 3]) << 24));
        return text;
    }
    // When the path is not valid UTF-8, every byte with the high bit set becomes "?", including
    // bytes that were parts of valid characters.
    for (const char c : path) text += (c & 0x80) != 0 ? L'?' : wchar_t(c);
    return text;
}

std::wstring FileErrorCause(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return L"the disk is full";
    case EFBIG: return L"the file is larger than the file-size limit allows";
    case EACCES:
    case EPERM:
    case EROFS: return L"the folder or the file cannot be written";
    case kRefusedLinkError: {
        const std::string link = RefusedLink();
        return (link.empty() ? std::wstring(L"a link on the way") : L"the link \"" + FilePathText(link) + L"\"") +
               L" was made by another user in a shared folder, and such a link is not followed";
    }
    default: return std::wstring();
    }
}

std::wstring WithFileErrorCause(const std::wstring& message, int error) {
    std::wstring cause = FileErrorCause(error);
    if (cause.empty()) return message;
    // The words begin in lower case ASCII, to follow a colon; here they start a sentence.
    cause[0] = wchar_t(cause[0] - L'a' + L'A');
    // E.g. "Saving failed." and ENOSPC give "Saving failed. The disk is full.", since every cause
    // starts with a lowercase ASCII letter.
    return message.empty() ? cause + L"." : message + L" " + cause + L".";
}

std::wstring EndWithFileErrorCause(const std::wstring& clause, int error) {
    const std::wstring cause = FileErrorCause(error);
    // E.g. an error with no cause gives just the clause and a period.
    return cause.empty() ? clause + L"." : clause + L": " + cause + L".";
}
