/*
 * Drives parse_handler2 through echo_handler over rtf_reader to check when runs reset or append,
 * that pending text goes out ahead of later writes and at destruction, the stream and string
 * sinks, and how the output grows.
 */
#include "common/textconv/parse_handler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Writes each text run through write; holds "}" tokens back as pending text.
class echo_handler : public q_parse::parse_handler2<q_parse::rtf_reader> {
public:
    // Counts calls to begin; each parse overload calls it once, reset or not.
    int begins = 0;

    echo_handler() = default;
    explicit echo_handler(std::ostream* stream) {
        to_stream = true;
        output_stream = stream;
    }

    void begin() override { ++begins; }
    void on_text(const std::string& run) override { write(run); }
    void on_token(const std::string& word) override {
        // Pending only: the bar reaches the sink at the next write or flush, or when the handler
        // is destroyed.
        if (word == "}") pending += "|";
        if (word == "\\par") write("", true);
    }
    void on_token_param(const std::string&, int) override {}
    void on_end() override {}
};

TEST(ParseHandler, ResetDecidesWhetherARunAppends) {
    echo_handler h;
    h.parse(std::string("one"), true);
    h.parse(std::string("two"), false);
    EXPECT_EQ(h.output, "onetwo");
    h.parse(std::string("three"));
    EXPECT_EQ(h.output, "three");
    const char block[] = {'f', 'o', 'u', 'r'};
    h.parse(block, sizeof block, false);
    EXPECT_EQ(h.output, "threefour");
    std::istringstream in("five");
    h.parse(in);
    EXPECT_EQ(h.output, "five");
    EXPECT_EQ(h.begins, 5);
}

TEST(ParseHandler, PendingTextGoesOutBeforeAnythingElse) {
    echo_handler h;
    h.parse(std::string("a}b}"));
    EXPECT_EQ(h.output, "a|b");
    // The last bar stays pending, since no write follows the final brace.
    EXPECT_EQ(h.pending, "|");
    h.flush_text();
    EXPECT_EQ(h.output, "a|b|");
    h.flush_text();
    EXPECT_EQ(h.output, "a|b|");

    // Held text of one run is written when the next run starts, even with reset.
    h.parse(std::string("x}"));
    EXPECT_EQ(h.output, "x");
    // Without reset, prepare flushes the bar left by x} before y is read.
    h.parse(std::string("y"), false);
    EXPECT_EQ(h.output, "x|y");
}

TEST(ParseHandler, StreamOutputAndLineEnds) {
    std::ostringstream out;
    echo_handler h(&out);
    // The space after \par only ends the control word, so it is not written.
    h.parse(std::string("a}\\par b"));
    EXPECT_EQ(out.str(), "a|\nb");
    EXPECT_TRUE(h.output.empty());

    echo_handler s;
    s.parse(std::string("a\\par b"));
    EXPECT_EQ(s.output, "a\nb");
}

TEST(ParseHandler, DestructorWritesPendingText) {
    std::ostringstream out;
    {
        echo_handler h(&out);
        h.parse(std::string("a}"));
        EXPECT_EQ(out.str(), "a");
    }
    EXPECT_EQ(out.str(), "a|");
}

TEST(ParseHandler, OutputGrowsByAtLeastAKilobyte) {
    echo_handler h;
    h.output.reserve(1000);
    h.output.assign(h.output.capacity(), 'x');
    const size_t before = h.output.capacity();
    h.write(std::string(10, 'y'));
    // A full buffer grows by max(1024, capacity, 11), so by at least a kilobyte.
    EXPECT_GE(h.output.capacity(), before + 1024);
    const size_t second = h.output.capacity();
    h.output.append(second - h.output.size(), 'z');
    h.write(std::string(3000, 'y'));
    // Here the 3001 bound, t.size() + 1, is also a floor for the growth.
    EXPECT_GE(h.output.capacity(), second + 3001);
}

}  // namespace
