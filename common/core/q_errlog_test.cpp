/*
 * Tests the error log through a handler that records each report with a copy of the parameters,
 * then writes one of its own. Covers table severities and overrides, unknown codes, the case
 * without handlers and newest-first order with a declining handler. Also covers how parameters are
 * saved and restored across reports, pushes and pops.
 */
#include "common/core/q_errlog.h"

#include <gtest/gtest.h>

#include <vector>

using q_lib2::q_errlog;

namespace {

struct seen_report {
    int32_t code;
    int32_t severity;
    std::string message;
    std::map<std::string, std::string> parameters;
};

class recording_handler : public q_lib2::q_errlog_handler {
public:
    explicit recording_handler(bool pass_on = true) : pass_on_(pass_on) {}
    // Writes a parameter after recording, so tests can see that report restores the parameters it
    // saved.
    bool handle(int32_t* code, int32_t* severity, std::string* message, q_errlog& log) override {
        seen_report r{*code, *severity, *message, {}};
        for (const auto& [k, v] : log.parameters) r.parameters[k] = *v;
        reports.push_back(r);
        *log.parameters["scribble"] = "handler";  // must not survive the report
        return pass_on_;
    }
    std::vector<seen_report> reports;

private:
    bool pass_on_;
};

void set(q_errlog& log, const std::string& name, const std::string& value) { *log.parameters[name] = value; }

std::map<std::string, std::string> params(const q_errlog& log) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : log.parameters) out[k] = *v;
    return out;
}

}  // namespace

TEST(ErrLog, TableSeveritiesAndOverrides) {
    // Code 99 is not in the table, and code 0 matches only the sentinel, which lookup never
    // compares, so both keep the severity passed in and an empty text.
    struct row {
        int32_t code, severity, want_severity;
        const char* want_message;
    } rows[] = {
        {8, -1, 2, "Pool name exceeds limit of 245 characters for Blackboard 5.x and 6.x systems"},
        {8, 0, 0, "Pool name exceeds limit of 245 characters for Blackboard 5.x and 6.x systems"},
        {12, -1, 0, "DEBUG MESSAGE."},
        {13, -1, 1,
         "YAX cannot process algorithmic math plots.  The question will be exported as a single static version"},
        {99, -1, -1, ""},
        {99, 3, 3, ""},
        {0, -1, -1, ""},
    };
    for (const auto& r : rows) {
        q_errlog log;
        recording_handler h;
        log.add_handler(&h);
        log.report(r.code, r.severity);
        ASSERT_EQ(h.reports.size(), 1u);
        EXPECT_EQ(h.reports[0].code, r.code);
        EXPECT_EQ(h.reports[0].severity, r.want_severity) << r.code;
        EXPECT_EQ(h.reports[0].message, r.want_message) << r.code;
        // The single handler passes every report on, so each row sets the flag.
        EXPECT_TRUE(log.error_seen());
    }
}

TEST(ErrLog, WithoutHandlersNothingHappens) {
    q_errlog log;
    set(log, "item", "5");
    // With no handler the report returns before saving a context, so neither the flag nor the
    // parameters change.
    log.report(3, -1);
    EXPECT_FALSE(log.error_seen());
    EXPECT_EQ(params(log), (std::map<std::string, std::string>{{"item", "5"}}));
}

TEST(ErrLog, HandlersRunNewestFirstAndADeclineStopsTheReport) {
    q_errlog log;
    recording_handler lower, stopper(false);
    log.add_handler(&lower);
    log.add_handler(&stopper);
    // The stopper, added last, runs first and declines, so the lower handler never sees the
    // report.
    log.report(4, -1);
    EXPECT_EQ(stopper.reports.size(), 1u);
    EXPECT_TRUE(lower.reports.empty());
    EXPECT_FALSE(log.error_seen());
}

TEST(ErrLog, ReportShowsParametersAndRestoresThem) {
    q_errlog log;
    recording_handler h;
    log.add_handler(&h);
    set(log, "item", "7");
    set(log, "ext_msg", "bad formula");
    set(log, "blank", "");
    // The empty value is left out of the saved context, so after the report it is missing, along
    // with the handler's scribble.
    log.report(4, -1);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].parameters.at("ext_msg"), "bad formula");
    EXPECT_EQ(h.reports[0].message, "Error initializing variables");
    // The handler's own parameter and the empty one are gone; the rest is as before.
    EXPECT_EQ(params(log), (std::map<std::string, std::string>{{"ext_msg", "bad formula"}, {"item", "7"}}));
}

TEST(ErrLog, PushAndPopRestoreParameters) {
    q_errlog log;
    set(log, "item", "5");
    set(log, "empty", "");
    // Holds query delimiters; the test expects it to come back unchanged through the saved context
    // text.
    const std::string awkward = "a&b=c+d e";
    set(log, "text & more", awkward);
    log.push_context();
    set(log, "item", "6");
    set(log, "question", "12");
    log.pop_context();
    EXPECT_EQ(params(log), (std::map<std::string, std::string>{{"item", "5"}, {"text & more", awkward}}));
}

TEST(ErrLog, PoppingMoreThanPushedKeepsTheBottomEntry) {
    q_errlog log;
    set(log, "outer", "1");
    log.push_context();
    set(log, "inner", "2");
    // Restores outer alone and drops the pushed context. The next pop reads the empty bottom entry
    // and keeps it, leaving no parameters.
    log.pop_context();
    log.pop_context();  // only the bottom, empty entry is left
    EXPECT_TRUE(log.parameters.empty());
    set(log, "again", "3");
    log.pop_context();
    EXPECT_TRUE(log.parameters.empty());
}
