/*
 * Builds the comparison keys used by the case-blind folder tests, using ICU. A name is composed
 * canonically, case-folded, optionally decomposed and stripped of its combining marks, and
 * composed again. Both overloads go through one helper that returns UTF-8. The UTF-8 overload
 * first screens out bytes that are not UTF-8. The wide overload treats each wchar_t as one code
 * point and decodes the result back.
 */
#include "common/files/testing/CaseFoldKey.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace {

std::string FoldBetweenCompositions(const icu::UnicodeString& text, bool accentsOff) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string();
    icu::UnicodeString folded = nfc->normalize(text, status);
    // U_FOLD_CASE_DEFAULT is full folding without the Turkic i mappings, so "ß" becomes "ss" and
    // the length may grow.
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    if (accentsOff) {
        const icu::UnicodeString decomposed = nfd->normalize(folded, status);
        folded.remove();
        for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
            if ((U_GET_GC_MASK(decomposed.char32At(i)) & U_GC_M_MASK) == 0) folded.append(decomposed.char32At(i));
    }
    // Folding or dropping marks can leave sequences that compose, so the result is normalized
    // again.
    folded = nfc->normalize(folded, status);
    std::string key;
    return U_SUCCESS(status) ? folded.toUTF8String(key) : key;
}

}  // namespace

std::string CaseFoldKey(const std::string& name, bool blindToAccents) {
    // Bytes that are no UTF-8 are their own key, apart from every text's.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Measuring into a null buffer reports U_BUFFER_OVERFLOW_ERROR for valid non-empty UTF-8, so
    // that error counts as success here.
    u_strFromUTF8(nullptr, 0, &length, name.data(), int32_t(name.size()), &status);
    // The byte 0xFF never occurs in UTF-8, so this key can equal no valid name's key.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string("\xFF", 1) + name;
    return FoldBetweenCompositions(icu::UnicodeString::fromUTF8(name), blindToAccents);
}

std::wstring CaseFoldKey(const std::wstring& name) {
    icu::UnicodeString text;
    for (const wchar_t c : name) text.append(UChar32(c));
    const icu::UnicodeString key = icu::UnicodeString::fromUTF8(FoldBetweenCompositions(text, false));
    std::wstring wide;
    for (int32_t i = 0; i < key.length(); i = key.moveIndex32(i, 1)) wide.push_back(wchar_t(key.char32At(i)));
    return wide;
}
