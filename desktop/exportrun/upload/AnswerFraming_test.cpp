// Answers framed every way a server might, read through the real clients against the stand-in:
// the Java bridge's exchange (the Vista institution list) and the SOAP client (the CE4 login).
// Good framings are read; bad ones are refused at once with the reader's code, although the
// stand-in holds the connection open behind them (a reader that waited would end by its
// time-out instead, with another code); answers the connection ends early are cut, wherever
// they end. Each comes whole and in pieces, and both clients give one verdict: the table's,
// which the update check's client is held to as well.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/exportrun/testing/AnswerFramings.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/WCTVService.h"
#include "platform/base/wait_test_util.h"

namespace {

namespace css = ContextServiceService;

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

using answer_framings::Framing;
using answer_framings::Verdict;

// The codes: read (1), cut short (4, a failed request), refused (9, the answer cannot be read).
int CodeOf(Verdict verdict) { return verdict == Verdict::Read ? 1 : verdict == Verdict::Cut ? 4 : 9; }

// The framing through both readers; the codes of the Java bridge and of the SOAP client.
std::pair<int, int> ReadBoth(const Framing& f, const FakeCourseServer::Delivery& delivery) {
    int java = 0, soap = 0;
    std::string message;
    {
        FakeCourseServer server;
        FakeVista vista;
        vista.institutions = {{"glc-1", "First College"}, {"glc-2", "Second College"}};
        server.SetVista(vista);
        server.SetFraming(f.frame, delivery);
        const std::wstring url = Wide(server.url());
        EXPECT_EQ(WCTVService::Connect(url, {}), 1);
        WCTVLearningContext records[4];
        int count = 4;
        java = WCTVService::ListInstitutions(url, records, count, {});
        EXPECT_EQ(count, f.verdict == Verdict::Read ? 2 : 0);
    }
    {
        FakeCourseServer server;
        server.SetFraming(f.frame, delivery);
        css::Context() = css::CallContext();
        css::Context().endpoint = server.url() + "/webct/axis/services/Context";
        css::Context().timeoutMs = kTestWaitMs;
        const auto session = css::CallLogin("teacher", "secret", 0);
        soap = session ? 1 : WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
        css::Context() = css::CallContext();
    }
    return {java, soap};
}

// Each framing through both readers, whole and in pieces: the same answer is read by both, cut
// for both or refused by both, with the same code, never by a time-out.
TEST(AnswerFraming, BothClientsReadGoodFramingsAndRefuseTheRestAlike) {
    for (const Framing& f : answer_framings::All()) {
        for (const std::vector<size_t>& cuts : answer_framings::Deliveries()) {
            SCOPED_TRACE(std::string(f.what) + (cuts.empty() ? "" : ", in pieces"));
            const auto [java, soap] = ReadBoth(f, {cuts, f.close});
            EXPECT_EQ(java, CodeOf(f.verdict));
            EXPECT_EQ(soap, java);
        }
    }
}

}  // namespace
