#include "platform/base/FileErrorText.h"

#include <cerrno>

std::wstring FileErrorCause(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return L"the disk is full";
    case EFBIG: return L"the file is larger than the file-size limit allows";
    case EACCES:
    case EPERM:
    case EROFS: return L"the folder or the file cannot be written";
    default: return std::wstring();
    }
}

std::wstring WithFileErrorCause(const std::wstring& message, int error) {
    std::wstring cause = FileErrorCause(error);
    if (cause.empty()) return message;
    // The words begin in lower case ASCII, to follow a colon; here they start a sentence.
    cause[0] = wchar_t(cause[0] - L'a' + L'A');
    return message.empty() ? cause + L"." : message + L" " + cause + L".";
}

std::wstring EndWithFileErrorCause(const std::wstring& clause, int error) {
    const std::wstring cause = FileErrorCause(error);
    return cause.empty() ? clause + L"." : clause + L": " + cause + L".";
}
