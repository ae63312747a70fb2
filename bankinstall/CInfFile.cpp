/*
 * Reads the descriptor in blocks of up to 256 bytes into a table of sections, each mapping keys to
 * values, both ordered without regard to case. Open resets the block state and records the file
 * size. Parse pulls bytes through nextByte, and readBytes cuts them into headers, keys, values and
 * comments. current_ points at the last header's table, so key lines land there. Lookups see only
 * what Parse stored, so the order is Open, Parse, GetValue.
 */
#include "bankinstall/CInfFile.h"

#include "common/core/q_string.h"
#include "common/files/FileNameCodec.h"

namespace {

bool isWhiteSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }

// Descriptors are plain ASCII; other text is taken as UTF-8 (the system's file names) when it
// is valid UTF-8, else byte for byte.
std::wstring toWide(const std::string& bytes) {
    std::wstring wide;
    if (UTF8ToWide(bytes, wide) == noErr) return wide;
    return q_lib2::widen_bytes(bytes);
}

}  // namespace

bool CInfFile::NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
    // A case-blind compare makes "FILE1" and "file1" one entry, so a reopened section or a
    // repeated key overwrites the earlier one.
    return q_lib2::wcsicmp(a.c_str(), b.c_str()) < 0;
}

CInfFile::CInfFile() = default;

CInfFile::~CInfFile() { close(); }

void CInfFile::close() {
    if (file_.IsForkOpen()) file_.CloseFork();
}

OSErr CInfFile::Open(const CFSObject& file) {
    if (!file.Exists()) return fnfErr;
    close();
    file_ = file;
    remaining_ = 0;
    unread_ = 0;
    position_ = 0;
    OSErr err = file_.OpenDataFork(fsRdPerm);
    SInt64 size = 0;
    if (err == noErr) err = file_.GetForkSize(size);
    if (err == noErr) remaining_ = size;
    return err;
}

OSErr CInfFile::nextByte(bool& endOfData, int& c, bool take) {
    c = -1;
    if (unread_ == 0) {
        if (remaining_ == 0) {
            // Only taking runs past the end; looking there finds no byte and ends nothing, so a
            // last line that has its line end is still complete.
            if (take) endOfData = true;
            return noErr;
        }
        // A 300-byte file is read as 256 bytes, then the remaining 44.
        unread_ = SInt32(remaining_ < 256 ? remaining_ : 256);
        position_ = 0;
        remaining_ -= unread_;
        OSErr err = file_.ReadFork(ByteCount(unread_), buffer_);
        if (err != noErr) {
            // With both counts zero, every later call finds no byte, and a taking call sets
            // endOfData.
            unread_ = 0;
            remaining_ = 0;
            c = 0;
            return err;
        }
    }
    c = buffer_[position_];
    // Without take the position stays, so the next call returns the same byte again.
    if (take) {
        ++position_;
        --unread_;
    }
    return noErr;
}

OSErr CInfFile::readBytes(bool& endOfData, char delimiter, bool skipLeadingWhiteSpace,
                          bool skipAllWhiteSpace, std::string& token) {
    token.clear();
    if (endOfData) return noErr;
    for (;;) {
        int c = 0;
        OSErr err = nextByte(endOfData, c, true);
        if (err != noErr || endOfData) return err;
        if (isWhiteSpace(c)) {
            int next = 0;
            err = nextByte(endOfData, next, false);
            if (err != noErr) return err;
            // White space before "#" or ";" starts a trailing comment: the rest of the line is
            // read and dropped, and the token keeps what it had.
            if (next == '#' || next == ';') {
                std::string comment;
                return readBytes(endOfData, '\0', false, false, comment);
            }
        }
        // A line end closes every token whatever the delimiter, so a header without "]" still ends
        // there.
        if (c == 13 || c == 10) return noErr;
        if (c == (unsigned char)delimiter) return noErr;
        // skipLeadingWhiteSpace drops blanks only until the first kept byte clears it;
        // skipAllWhiteSpace drops them everywhere, so "qb 1" becomes "qb1".
        if (isWhiteSpace(c) && (skipLeadingWhiteSpace || skipAllWhiteSpace)) continue;
        token += char(c);
        skipLeadingWhiteSpace = false;
    }
}

OSErr CInfFile::ReadToken(bool& endOfData, char delimiter, bool skipLeadingWhiteSpace,
                          bool skipAllWhiteSpace, std::wstring& token) {
    std::string bytes;
    OSErr err = readBytes(endOfData, delimiter, skipLeadingWhiteSpace, skipAllWhiteSpace, bytes);
    token = toWide(bytes);
    return err;
}

OSErr CInfFile::Parse() {
    bool endOfData = false;
    OSErr err = noErr;
    while (err == noErr && !endOfData) {
        int c = 0;
        err = nextByte(endOfData, c, true);
        if (err != noErr || endOfData) break;
        if (isWhiteSpace(c)) continue;
        if (c == '#' || c == ';') {
            std::string comment;
            err = readBytes(endOfData, '\0', false, false, comment);
        } else if (c == '[') {
            std::string name;
            err = readBytes(endOfData, ']', false, true, name);
            // A header cut off by the end of the data is ignored; map nodes never move, so
            // current_ stays valid as sections are added.
            if (err == noErr && !endOfData) current_ = &sections_[toWide(name)];
        } else {
            std::string key, value;
            // c is the key's first byte, already taken: for "qb 1 = a.qb", c is 'q', the key read
            // here is "b1", and the value is "a.qb".
            err = readBytes(endOfData, '=', false, true, key);
            // A line cut off by the end of the data stores nothing, so the last key line counts
            // only with its line end.
            if (err != noErr || endOfData) break;
            err = readBytes(endOfData, '\0', true, false, value);
            if (err != noErr || endOfData) break;
            while (!value.empty() && isWhiteSpace((unsigned char)value.back())) value.pop_back();
            // A key before the first header has no section to go into and is dropped.
            if (current_) (*current_)[toWide(char(c) + key)] = toWide(value);
        }
    }
    return err;
}

int CInfFile::GetValue(const std::wstring& section, const std::wstring& key,
                       std::wstring& value) const {
    value.clear();
    auto found = sections_.find(section);
    if (found == sections_.end()) return -1;
    auto entry = found->second.find(key);
    if (entry == found->second.end()) return -2;
    value = entry->second;
    return 0;
}
