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
                state_ = left_ == 0 ? State::TrailerLineStart : State::Data;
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
            // Every byte of the trailer counts, its line ends too.
            case State::TrailerLineStart:
                ++i;
                if (++trailerBytes_ > kMaxTrailer || c == '\n' || c == 0) return fail();
                state_ = c == '\r' ? State::EndLF : State::TrailerLine;
                break;
            case State::TrailerLine:
                ++i;
                if (++trailerBytes_ > kMaxTrailer || c == '\n' || c == 0) return fail();
                if (c == '\r') state_ = State::TrailerLF;
                break;
            case State::TrailerLF:
                ++i;
                if (++trailerBytes_ > kMaxTrailer || c != '\n') return fail();
                state_ = State::TrailerLineStart;
                break;
            case State::EndLF:
                ++i;
                if (++trailerBytes_ > kMaxTrailer || c != '\n') return fail();
                state_ = State::Done;
                break;
            case State::Done:
            case State::Failed:
                break;
        }
    }
    return i;
}

AnswerReader::Verdict AnswerReader::Take(const char* data, size_t size) {
    while (size > 0 && verdict_ == Verdict::More) {
        if (part_ == Part::Head) {
            const size_t n = TakeHead(data, size);
            data += n;
            size -= n;
            continue;
        }
        // No byte beyond the cap is looked at: that one comes is enough to refuse the body.
        const size_t slice = size_t(std::min<uint64_t>(size, cap_ - travelled_));
        size_t taken = slice;
        switch (part_) {
            case Part::Length:
                taken = size_t(std::min<uint64_t>(slice, left_));
                body_.append(data, taken);
                left_ -= taken;
                if (left_ == 0) verdict_ = Verdict::Whole;
                break;
            case Part::Chunks: {
                // The data never outgrows the bytes that carry it.
                const size_t at = body_.size();
                body_.resize(at + slice);
                size_t produced = 0;
                taken = chunks_.Decode(data, slice, body_.data() + at, slice, produced);
                body_.resize(at + produced);
                if (chunks_.failed()) {
                    verdict_ = Verdict::Unreadable;
                } else if (chunks_.ended()) {
                    verdict_ = Verdict::Whole;
                } else if (chunks_.state_ == ChunkDecoder::State::Data && travelled_ + taken + chunks_.left_ > cap_) {
                    verdict_ = Verdict::TooLarge;  // a chunk announced beyond the cap
                }
                break;
            }
            case Part::ToEnd:
                body_.append(data, slice);
                break;
            case Part::Head:
                break;
        }
        travelled_ += taken;
        data += taken;
        size -= taken;
        if (verdict_ == Verdict::More && size > 0 && travelled_ == cap_) verdict_ = Verdict::TooLarge;
    }
    return verdict_;
}

AnswerReader::Verdict AnswerReader::End() {
    if (verdict_ == Verdict::More) verdict_ = part_ == Part::ToEnd ? Verdict::Whole : Verdict::Cut;
    return verdict_;
}

// Takes bytes of the heads up to the end of the real one; returns the bytes taken.
size_t AnswerReader::TakeHead(const char* data, size_t size) {
    size_t i = 0;
    while (i < size && verdict_ == Verdict::More && part_ == Part::Head) {
        if (!cr_) {
            // The plain bytes of a line in one piece, within the cap.
            const size_t end = i + std::min<size_t>(size - i, kMaxHeadBytes - headBytes_);
            size_t j = i;
            while (j < end && data[j] != '\r' && data[j] != '\n' && data[j] != 0) ++j;
            if (j > i) {
                line_.append(data + i, j - i);
                headBytes_ += j - i;
                i = j;
                continue;
            }
        }
        const char c = data[i++];
        if (++headBytes_ > kMaxHeadBytes) {
            verdict_ = Verdict::Unreadable;
        } else if (cr_) {
            cr_ = false;
            if (c != '\n' || !Line()) verdict_ = Verdict::Unreadable;
        } else if (c == '\r') {
            cr_ = true;
        } else if (c == '\n' || c == 0) {
            verdict_ = Verdict::Unreadable;
        } else {
            line_ += c;
        }
    }
    return i;
}

// One line of a head has ended (without its line end in line_); false when it is refused.
bool AnswerReader::Line() {
    const std::string line = std::move(line_);
    line_.clear();
    if (statusDue_) {
        statusDue_ = false;
        status_ = StatusOf(line);
        head_ = {};
        // A status line beyond the interim answers' count is refused as it comes.
        return status_ >= 0 && (!IsInterim(status_) || ++interim_ <= kMaxInterimAnswers);
    }
    if (!line.empty()) return head_.Add(line);
    if (!head_.Complete()) return false;
    if (IsInterim(status_)) {
        statusDue_ = true;  // the real answer follows
        interimBytes_ = headBytes_;
    } else {
        headEnded_ = true;
        BeginBody();
    }
    return true;
}

void AnswerReader::BeginBody() {
    if (status_ == 204 || status_ == 304) {
        verdict_ = Verdict::Whole;
    } else if (head_.chunked()) {
        part_ = Part::Chunks;
    } else if (head_.hasLength()) {
        part_ = Part::Length;
        left_ = head_.length();
        if (left_ > cap_) verdict_ = Verdict::TooLarge;
        else if (left_ == 0) verdict_ = Verdict::Whole;
    } else {
        part_ = Part::ToEnd;
    }
}

}  // namespace http_framing
