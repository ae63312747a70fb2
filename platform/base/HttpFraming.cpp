#include "platform/base/HttpFraming.h"

#include <algorithm>

namespace http_framing {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The characters of a header name (a token).
bool IsTokenChar(char c) {
    if (IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z')) return true;
    for (char t : std::string_view("!#$%&'*+-.^_`|~"))
        if (c == t) return true;
    return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Calls each(element) for each non-empty element of a comma list, trimmed; false when it does.
template <typename Each>
bool EachListElement(std::string_view list, Each each) {
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view element = Trim(list.substr(0, comma));
        if (!element.empty() && !each(element)) return false;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

int StatusOf(std::string_view line) {
    // "HTTP/1." DIGIT SP 3DIGIT [SP reason], the reason of blanks and visible characters and
    // perhaps empty; servers that send no reason often leave out its blank too.
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !IsDigit(line[7]) || line[8] != ' ' ||
        !IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11]) || (line.size() > 12 && line[12] != ' '))
        return -1;
    for (char c : line.substr(12))
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return -1;
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

bool AnswerHead::Add(std::string_view line) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        // obs-fold: the line continues the header before it, joined by a blank.
        if (!havePending_) return false;
        pending_ += ' ';
        pending_ += Trim(line);
        return true;
    }
    const bool ok = !havePending_ || Header(pending_);
    pending_.assign(line);
    havePending_ = true;
    return ok;
}

bool AnswerHead::Complete() {
    if (havePending_) {
        havePending_ = false;
        if (!Header(pending_)) return false;
    }
    return !(hasLength_ && chunked_);
}

bool AnswerHead::Header(std::string_view line) {
    // name ":" OWS value OWS; no blank before the colon.
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    for (char c : name)
        if (!IsTokenChar(c)) return false;
    const std::string_view value = Trim(line.substr(colon + 1));
    for (char c : value)
        if (c == '\r' || c == '\n' || c == 0) return false;
    if (EqualNoCase(name, "content-length")) return AddLength(value);
    if (EqualNoCase(name, "transfer-encoding")) return AddCoding(value);
    return true;
}

// A length, or a list of lengths, that must agree with every length before it.
bool AnswerHead::AddLength(std::string_view value) {
    bool any = false;
    const bool agree = EachListElement(value, [&](std::string_view element) {
        if (element.size() > 18) return false;
        uint64_t n = 0;
        for (char c : element) {
            if (!IsDigit(c)) return false;
            n = n * 10 + uint64_t(c - '0');
        }
        if (hasLength_ && n != length_) return false;
        hasLength_ = true;
        length_ = n;
        any = true;
        return true;
    });
    return agree && any;
}

// The codings of all Transfer-Encoding lines together: chunked alone (or the old identity
// alone, which means none); anything else is a coding this program cannot undo.
bool AnswerHead::AddCoding(std::string_view value) {
    bool any = false;
    const bool known = EachListElement(value, [&](std::string_view coding) {
        any = true;
        if (coded_) return false;  // a second coding
        coded_ = true;
        if (EqualNoCase(coding, "chunked")) {
            chunked_ = true;
            return true;
        }
        return EqualNoCase(coding, "identity");
    });
    return known && any;
}

size_t ChunkDecoder::Decode(const char* in, size_t size, char* out, size_t room, size_t& produced) {
    size_t i = 0;
    auto fail = [&] {
        state_ = State::Failed;
        return i;
    };
    while (i < size && state_ != State::Done && state_ != State::Failed) {
        const char c = in[i];
        switch (state_) {
            case State::Size: {
                const int digit = HexValue(c);
                if (digit >= 0) {
                    if (++digits_ > 15) return fail();
                    left_ = (left_ << 4) | uint64_t(digit);
                    ++i;
                    break;
                }
                if (digits_ == 0) return fail();
                state_ = State::Extension;
                break;
            }
            case State::Extension:
                // Blanks, then extensions from the first ';' on.
                ++i;
                if (c == '\r') {
                    state_ = State::SizeLF;
                    break;
                }
                if (c == ';') extended_ = true;
                if (c == '\n' || c == 0 || (!extended_ && c != ' ' && c != '\t') ||
                    ++extensionBytes_ > kMaxChunkExtensions)
                    return fail();
                break;
            case State::SizeLF:
                if (c != '\n') return fail();
                ++i;
                digits_ = 0;
                extended_ = false;
                state_ = left_ == 0 ? (endAtLastChunk_ ? State::Done : State::TrailerLineStart) : State::Data;
                break;
            case State::Data: {
                if (room == 0) return i;
                const size_t n = size_t(std::min<uint64_t>({left_, uint64_t(size - i), uint64_t(room)}));
                for (size_t k = 0; k < n; ++k) out[k] = in[i + k];
                out += n;
                room -= n;
                produced += n;
                i += n;
                left_ -= n;
                if (left_ == 0) state_ = State::DataCR;
                break;
            }
            case State::DataCR:
                if (c != '\r') return fail();
                ++i;
                state_ = State::DataLF;
                break;
            case State::DataLF:
                if (c != '\n') return fail();
                ++i;
                state_ = State::Size;
                break;
            case State::TrailerLineStart:
                ++i;
                state_ = c == '\r' ? State::EndLF : State::TrailerLine;
                if (c == '\n' || ++trailerBytes_ > kMaxTrailer) return fail();
                break;
            case State::TrailerLine:
                ++i;
                if (c == '\r') {
                    state_ = State::TrailerLF;
                } else if (c == '\n' || ++trailerBytes_ > kMaxTrailer) {
                    return fail();
                }
                break;
            case State::TrailerLF:
                if (c != '\n') return fail();
                ++i;
                state_ = State::TrailerLineStart;
                break;
            case State::EndLF:
                if (c != '\n') return fail();
                ++i;
                state_ = State::Done;
                break;
            case State::Done:
            case State::Failed:
                break;
        }
    }
    return i;
}

}  // namespace http_framing
