// The package descriptor "data.inf": "[section]" headers and "key = value" lines, with "#" and
// ";" comments, read completely into memory. Section names and keys ignore case.
#pragma once

#include <map>
#include <string>

#include "common/files/CFSObject.h"

class CInfFile {
public:
    CInfFile();
    ~CInfFile();
    CInfFile(const CInfFile&) = delete;
    CInfFile& operator=(const CInfFile&) = delete;

    // -43 when the file does not exist; else the first failure of opening it.
    OSErr Open(const CFSObject& file);
    // Reads the whole file; what was read before a read error stays.
    OSErr Parse();
    // -1 no such section, -2 no such key, 0 found. The value is emptied first.
    int GetValue(const std::wstring& section, const std::wstring& key, std::wstring& value) const;

    // One header, key, value or comment; ends at the delimiter, a line end, or white space
    // followed by "#" or ";" (the comment is read and dropped).
    OSErr ReadToken(bool& endOfData, char delimiter, bool skipLeadingWhiteSpace,
                    bool skipAllWhiteSpace, std::wstring& token);

private:
    struct NoCaseLess {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    typedef std::map<std::wstring, std::wstring, NoCaseLess> KeyTable;

    // take false only looks at the byte. c is -1 when there is none; endOfData is set only
    // when a byte is taken after the last one.
    OSErr nextByte(bool& endOfData, int& c, bool take);
    OSErr readBytes(bool& endOfData, char delimiter, bool skipLeadingWhiteSpace,
                    bool skipAllWhiteSpace, std::string& token);
    void close();

    CFSObject file_;
    SInt64 remaining_ = 0;
    unsigned char buffer_[256] = {};
    SInt32 unread_ = 0;
    UInt32 position_ = 0;
    std::map<std::wstring, KeyTable, NoCaseLess> sections_;
    KeyTable* current_ = nullptr;
};
