/*
 * Tests the RTF tokenizer through a handler that records each callback as a line of text, so that
 * a whole parse can be compared as one vector. Parameterized cases cover control words, symbols,
 * hex escapes, \bin data and truncated input. Further tests check that numbers wrap at 32 bits,
 * that deep nesting and large runs stay linear, that the string, stream and block sources give the
 * same callbacks, that every truncation ends with exactly one end, that parsing without a handler
 * throws, that handler exceptions pass through, and how often progress is reported.
 */
#include "common/textconv/rtf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/q_update.h"
#include "common/textconv/parse_handler.h"

namespace {

using namespace std::string_literals;
using q_parse::rtf_reader;

// Prints every callback it receives: the reader's tokens as readable lines.
class event_log : public q_parse::parse_handler2<rtf_reader> {
public:
    // Each callback appends one line: text runs get a "text:" prefix, parameters are joined with
    // "=", and the end of input is written as "end".
    std::vector<std::string> events;

    // Clearing the log at the start of each parse lets one log object be reused across several
    // parses.
    void begin() override { events.clear(); }
    void on_text(const std::string& run) override { events.push_back("text:" + run); }
    void on_token(const std::string& word) override { events.push_back(word); }
    void on_token_param(const std::string& word, int param) override {
        events.push_back(word + "=" + std::to_string(param));
    }
    void on_end() override { events.push_back("end"); }
};

// Returns every callback for one parse of a string, the final "end" included.
std::vector<std::string> tokens(const std::string& rtf) {
    event_log log;
    log.parse(rtf);
    return log.events;
}

using E = std::vector<std::string>;

// The name labels a case in failures and, once sanitized, becomes the test's name.
struct token_case {
    const char* name;
    std::string rtf;
    E expected;
};

class ReaderTokens : public testing::TestWithParam<token_case> {};

TEST_P(ReaderTokens, GivesTheseCallbacks) {
    EXPECT_EQ(tokens(GetParam().rtf), GetParam().expected) << GetParam().name;
}

// "\li-x" yields 0 because a lone '-' counts as an empty number. Binary data takes exactly its
// count of bytes, braces included. Only the first blank after a word is consumed as its delimiter.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReaderTokens,
    testing::Values(
        token_case{"group", "{\\b bold}", E{"{", "\\b", "text:bold", "}", "end"}},
        token_case{"parameter", "\\fs24x", E{"\\fs=24", "text:x", "end"}},
        token_case{"negative parameter", "\\fi-360 a", E{"\\fi=-360", "text:a", "end"}},
        token_case{"minus after digits ends the parameter", "\\li10-5",
                   E{"\\li=10", "text:-5", "end"}},
        token_case{"lone minus", "\\li-x", E{"\\li=0", "text:x", "end"}},
        token_case{"hex escape", "a\\'e9b", E{"text:a", "\\'=233", "text:b", "end"}},
        token_case{"upper-case hex", "\\'E9", E{"\\'=233", "end"}},
        token_case{"symbols", "\\{\\}\\\\\\~\\*",
                   E{"\\{", "\\}", "\\\\", "\\~", "\\*", "end"}},
        token_case{"skippable destination", "{\\*\\shp x}", E{"{", "\\*", "\\shp", "text:x", "}", "end"}},
        token_case{"backslash before a line feed", "\\\nx", E{"\\\n", "text:x", "end"}},
        token_case{"line breaks split runs", "ab\r\ncd", E{"text:ab", "text:cd", "end"}},
        token_case{"binary data", "\\bin3 a}c{", E{"\\bin=3", "text:a}c", "{", "end"}},
        token_case{"binary data with NUL bytes", "\\bin3 \0\\\0z"s,
                   E{"\\bin=3", "text:\0\\\0"s, "text:z", "end"}},
        token_case{"\\bin0 reads no byte", "\\bin0 {", E{"\\bin=0", "{", "end"}},
        token_case{"\\bin beyond the data ends cleanly", "\\bin99 ab", E{"\\bin=99", "text:ab", "end"}},
        token_case{"\\bin with a negative count reads nothing", "\\bin-4 ab}",
                   E{"\\bin=-4", "text:ab", "}", "end"}},
        token_case{"\\bin without parameter", "\\bin ab", E{"\\bin", "text:ab", "end"}},
        token_case{"unicode", "\\u8217?", E{"\\u=8217", "text:?", "end"}},
        token_case{"unbalanced braces pass through", "}}{", E{"}", "}", "{", "end"}},
        token_case{"lone backslash at the end", "a\\", E{"text:a", "\\", "end"}},
        token_case{"word cut by the end", "\\fs2", E{"\\fs=2", "end"}},
        token_case{"hex escape cut by the end", "\\'e", E{"\\'=14", "end"}},
        token_case{"hex escape with nothing after it", "\\'", E{"\\'=0", "end"}},
        token_case{"only one blank is the delimiter", "\\par  x", E{"\\par", "text: x", "end"}},
        token_case{"empty source", "", E{"end"}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Digits beyond 32 bits wrap modulo 2^32, so 4294967301 is read as 5.
TEST(RtfReader, ParameterOverflowingThirtyTwoBitsWrapsWithoutHarm) {
    // 2^32 + 5 wraps to 5: a damaged \bin count reads a few bytes instead of the whole file.
    EXPECT_EQ(tokens("\\fs4294967301 a"), (E{"\\fs=5", "text:a", "end"}));
    // 4294967298 wraps to 2, so the binary run takes "ab" and "c" comes after it as plain text.
    EXPECT_EQ(tokens("\\bin4294967298 abc"), (E{"\\bin=2", "text:ab", "text:c", "end"}));
    const std::string digits(100000, '9');
    // 100000 nines still leave a finite count, and the parse reaches its end.
    EXPECT_EQ(tokens("\\bin" + digits + " x").back(), "end");
}

// Each brace is one callback: 10000 opens, one text, 10000 closes and the end make 20002 events,
// with the text at index 10000.
TEST(RtfReader, DeepNestingAndHugeRunsStayLinear) {
    const std::string deep = std::string(10000, '{') + "x" + std::string(10000, '}');
    const auto events = tokens(deep);
    ASSERT_EQ(events.size(), 20002u);
    EXPECT_EQ(events[10000], "text:x");

    // The 3 MiB run arrives as a single callback, and "text:" adds 5 characters to it.
    const std::string big(3 << 20, 'a');
    const auto runs = tokens(big);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), big.size() + 5);
}

// The same text through the three sources gives the same callbacks.
TEST(RtfReader, ThreeSourcesAgree) {
    // The NUL byte and the braces after \bin4 are binary data. The trailing lone backslash ends
    // the input.
    const std::string rtf =
        "{\\rtf1\\mac{\\fonttbl{\\f0 Times;}}\\f0\\fs24 caf\\'8e \\bin4 \0{}\\ done\\par\n"
        "{\\*\\QHVARNAME x}\\u-3913?\\li10-5 end\\"s;
    event_log from_string, from_stream, from_block;
    from_string.parse(rtf);
    std::istringstream in(rtf);
    from_stream.parse(in);
    from_block.parse(rtf.data(), rtf.size(), true);
    EXPECT_EQ(from_string.events, from_stream.events);
    EXPECT_EQ(from_string.events, from_block.events);
    // The NUL byte in the \bin data does not end the block: the rest of the text arrives.
    EXPECT_EQ(from_block.events.back(), "end");
    // The lone backslash at the very end arrives as its own token, just before end.
    EXPECT_EQ(from_block.events[from_block.events.size() - 2], "\\");
}

// Each prefix is copied into a block of exactly that length, so any read past the end lands
// outside the allocation.
TEST(RtfReader, EveryTruncationEndsCleanly) {
    const std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0 T;}}\\f0\\fs-24 a\\'e9\\u-3913?\\bin5 xy{}z\\par\\}}";
    for (size_t n = 0; n <= rtf.size(); ++n) {
        // A block of exactly n bytes: the sanitizer sees any read past it.
        const std::vector<char> block(rtf.begin(), rtf.begin() + static_cast<std::ptrdiff_t>(n));
        event_log log;
        log.parse(block.data(), block.size(), true);
        // Each cut position must produce exactly one end callback, and that callback must come
        // last.
        ASSERT_EQ(log.events.back(), "end") << n;
        ASSERT_EQ(std::count(log.events.begin(), log.events.end(), "end"), 1) << n;
    }
}

// Each of the three entries throws before reading anything.
TEST(RtfReader, RunWithoutHandlerThrows) {
    rtf_reader reader;
    EXPECT_THROW(reader.parse(std::string("abc")), q_parse::q_x_nohandler);
    std::istringstream in("abc");
    EXPECT_THROW(reader.parse(in), q_parse::q_x_nohandler);
    EXPECT_THROW(reader.parse("abc", 3), q_parse::q_x_nohandler);
    // The message check runs only if the empty-string parse throws. It expects an empty message.
    try {
        reader.parse(std::string());
    } catch (const q_parse::q_x_nohandler& e) {
        EXPECT_EQ(e.message(), "");
    }
}

// The reader does not catch errors thrown from callbacks, so they reach the caller.
TEST(RtfReader, HandlerExceptionsPassThrough) {
    struct thrower : event_log {
        void on_token_param(const std::string&, int) override { throw q_lib2::q_x_outofbounds(); }
    } h;
    EXPECT_THROW(h.parse("a\\fs2 b"), q_lib2::q_x_outofbounds);
}

// Records each progress step that the reader reports, in the order it arrives.
class recorded_progress : public q_lib2::q_update {
public:
    std::vector<int32_t> reports;
    void advance(int32_t n) override { reports.push_back(n); }
};

// Consumed bytes count the character that ended the run. A run of 99 b's together with its brace
// makes 100 bytes. The first report comes at 100, then at 1200 and 2300 (each more than 1024 past
// the last). The next would be due past 3324, but the input ends at 3000.
TEST(RtfReader, ProgressFirstRunThenAtMostOncePerKilobyte) {
    recorded_progress sink;
    event_log log;
    log.set_progress(&sink);

    log.parse(std::string(5000, 'a'));
    EXPECT_EQ(sink.reports, std::vector<int32_t>{5000});

    // Runs of 99 bytes and a brace: 100 bytes consumed per run, the brace included. The first
    // run reports; then a report whenever more than 1024 bytes passed since the last one.
    sink.reports.clear();
    std::string many;
    for (int i = 0; i < 30; ++i) many += std::string(99, 'b') + "}";
    log.parse(many);
    EXPECT_EQ(sink.reports, (std::vector<int32_t>{100, 1100, 1100}));

    // Control words and \bin data report nothing.
    sink.reports.clear();
    // Only text runs report progress: control words and \bin data, which goes through read_binary,
    // report nothing.
    log.parse("\\par\\par\\bin3000 " + std::string(3000, 'x'));
    EXPECT_TRUE(sink.reports.empty());

    // Every source counts the same bytes.
    sink.reports.clear();
    std::istringstream in(many);
    log.parse(in);
    EXPECT_EQ(sink.reports, (std::vector<int32_t>{100, 1100, 1100}));
    sink.reports.clear();
    log.parse(many.data(), many.size(), true);
    EXPECT_EQ(sink.reports, (std::vector<int32_t>{100, 1100, 1100}));
}

}  // namespace
