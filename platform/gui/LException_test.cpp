/*
 * Tests that CallGuarded shows an alert for each kind of exception, with alert presentation
 * captured and an application describer installed, and tests how failure codes are printed.
 */
#include "platform/gui/LException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/gui/UModalAlerts.h"

namespace {

struct CapturedAlerts {
    CapturedAlerts() {
        // Replaces the alert presenter so that alerts are recorded and answered with button 1
        // instead of being shown; the destructor puts the previous presenter back.
        previous = UModalAlerts::SetPresenter([this](const SAlertRequest& r) {
            requests.push_back(r);
            return SInt16(1);
        });
    }
    ~CapturedAlerts() { UModalAlerts::SetPresenter(previous); }
    std::vector<SAlertRequest> requests;
    UModalAlerts::Presenter previous;
};

struct ForeignFailure {
    int code;
};

TEST(CallGuarded, EveryKindOfExceptionEndsInAStopAlertNamingItsFailure) {
    CapturedAlerts alerts;
    // This describer knows only ForeignFailure and answers false for anything else, which leaves
    // it to the built-in cases.
    auto previous = SetExceptionDescriber([](std::exception_ptr e, SFailureReport& report) {
        try {
            std::rethrow_exception(e);
        } catch (const ForeignFailure& f) {
            report.text = "The bank could not be read.";
            report.code = f.code;
            report.hasCode = true;
            return true;
        } catch (...) {
            return false;
        }
    });
    // Each case pairs a throwing call with the expected alert text. No text gives the generic
    // message, a plain std::exception has no code, and a thrown int gives the fallback text
    // without a code.
    struct Case {
        std::function<void()> code;
        std::string explanation;
    } cases[] = {
        {[] { Throw_(err_NilPointer); }, "The operation could not be completed. ['nilP']"},
        {[] { Throw_(-43, "The file was not found."); }, "The file was not found. [-43]"},
        {[] { throw std::runtime_error("bad value"); }, "bad value"},
        {[] { throw ForeignFailure{-39}; }, "The bank could not be read. [-39]"},
        {[] { throw 42; }, "An unexpected error occurred."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CallGuarded(c.code));
        ASSERT_FALSE(alerts.requests.empty());
        EXPECT_EQ(alerts.requests.back().kind, EAlertKind::Stop);
        EXPECT_EQ(alerts.requests.back().explanation, c.explanation);
    }
    // A call that throws nothing returns true and adds no alert, so there is still one alert per
    // case.
    EXPECT_TRUE(CallGuarded([] {}));
    EXPECT_EQ(alerts.requests.size(), std::size(cases));
    SetExceptionDescriber(previous);
}

TEST(LException, CodesReadAsFourCharactersOnlyWhenPrintable) {
    EXPECT_EQ(FormatErrorCode(err_NilPointer), "'nilP'");
    EXPECT_EQ(FormatErrorCode(-128), "-128");
    // All four bytes must be code characters; these are not, so the decimal form is used.
    EXPECT_EQ(FormatErrorCode(0x01020304), "16909060");
    EXPECT_STREQ(LException(-50, "Bad argument.").what(), "Bad argument. [-50]");
}

}  // namespace
