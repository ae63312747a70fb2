// The Vista upload against the stand-in server, on export folders made on disk.
#include "desktop/exportrun/upload/VistaUpload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/export/qti/WebCTVistaConv.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/testing/FakeTaskDialog.h"
#include "platform/base/wait_test_util.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

namespace {

namespace fs = std::filesystem;

struct Job : CUploadJob {
    int code = 12;
    int GetStoredTargetCode() const override { return code; }
    std::wstring GetDestinationServer() const override { return L""; }
    std::wstring GetDestinationCourseName() const override { return L""; }
    int64_t GetDestinationCourseLcID() const override { return 41; }
};

std::wstring Wide(const std::string& utf8) {
    std::wstring out;
    UTF8ToWide(utf8, out);
    return out;
}

std::string Question(const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><questestinterop><item title=\"" + title +
           "\" ident=\"old-id\"><presentation/></item></questestinterop>";
}

class VistaUpload : public ::testing::Test {
protected:
    VistaUpload() {
        package = scratch / "pkg";
        questions = package + "/X-WEBCT-VISTA-V0";
        fs::create_directories(questions);
        FakeVista v;
        FakeVista::Course course;
        course.lcID = 41;
        course.name = "Biology";
        course.templates = {9001, 9002};
        course.objectBank = "<objectbank><section><item title=\"\xc3\xa9t\xc3\xa9\"/><item title=\"cell\"/>"
                            "<item title=\"Cell (2)\"/></section><item title=\"Loose\"/></objectbank>";
        v.courses = {course};
        v.files = {{9001, 0, "/Biology", "Biology", "folder", "", "", "", ""}};
        server.SetVista(v);
        account.server = server.host();
        account.institutionGlcID = L"glc-1";
        account.userName = L"jo";
        account.password = L"secret";
        account.courseLcID = 41;
    }

    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories(fs::path(package + "/" + relative).parent_path());
        std::ofstream(package + "/" + relative, std::ios::binary) << text;
    }

    void SetBank(const std::string& text, std::vector<int64_t> templates = {9001}) {
        FakeVista v = server.Vista();
        v.courses[0].objectBank = text;
        v.courses[0].templates = templates;
        server.SetVista(v);
    }

    int Upload(bool exam = false) { return RunVistaUpload(context, dialog, Wide(questions), exam, account); }

    // The uploaded questions' titles, in order.
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (const auto& q : server.Vista().questions) {
            const size_t at = q.xml.find("title=\"");
            titles.push_back(q.xml.substr(at + 7, q.xml.find('"', at + 7) - at - 7));
            EXPECT_EQ(q.xml.find("old-id"), std::string::npos);
            EXPECT_EQ(q.templateID, 9001);
        }
        return titles;
    }

    TestScratchFolder scratch;
    std::string package, questions;
    FakeCourseServer server;
    Job job;
    CUploadContext context{&job};
    FakeTaskDialog dialog;
    VistaUploadAccount account;
};

TEST_F(VistaUpload, AnEmptyExportStillLooksAtTheCourse) {
    EXPECT_EQ(Upload(true), 1);
    const FakeVista v = server.Vista();
    EXPECT_EQ(v.operations, (std::vector<std::string>{"login", "templateIds", "objectBank", "assessmentSummaries", "logout"}));
    EXPECT_TRUE(v.questions.empty());
    EXPECT_EQ(dialog.line1, L"Uploading package.");
    EXPECT_TRUE(dialog.indeterminate);
    job.code = 11;
    EXPECT_EQ(Upload(), 24);
}

TEST_F(VistaUpload, TitlesNoQuestionOfTheCourseOrRunHas) {
    Write("X-WEBCT-VISTA-V0/q1.xml", Question("\xc3\x89T\xc3\x89"));
    Write("X-WEBCT-VISTA-V0/q10.xml", Question("Cell"));
    Write("X-WEBCT-VISTA-V0/q2.xml", Question("Twin"));
    Write("X-WEBCT-VISTA-V0/q3.xml", "<?xml version=\"1.0\"?><questestinterop><section/></questestinterop>");
    Write("X-WEBCT-VISTA-V0/q4.xml", Question("twin"));
    Write("X-WEBCT-VISTA-V0/q5.xml", "<not well formed");
    Write("X-WEBCT-VISTA-V0/q6.xml", Question("Loose"));
    Write("X-WEBCT-VISTA-V0/notes.txt", Question("Not a question"));
    ASSERT_EQ(Upload(), 1);
    // "q10" comes before "q2"; a bank item outside a section does not count.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"\xc3\x89T\xc3\x89 (2)", "Cell (3)", "Twin", "twin (2)", "Loose"}));
    // Files without an item are skipped, and the numbering still counts them.
    EXPECT_EQ(dialog.line4, L"7");
    EXPECT_EQ(server.Vista().logouts, 1);
}

TEST_F(VistaUpload, ABankWithoutRootLeavesTitlesUnchecked) {
    Write("X-WEBCT-VISTA-V0/a.xml", Question("cell"));
    Write("X-WEBCT-VISTA-V0/b.xml", Question("cell"));
    SetBank("<?xml version=\"1.0\"?>");
    ASSERT_EQ(Upload(), 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"cell", "cell"}));
}

// Banks name their document type as QTI files conventionally do: without an internal subset it
// is passed over and never fetched (the stand-in serves the named DTD and hears no request for
// it), so the course's titles are still checked; an internal subset is refused.
TEST_F(VistaUpload, BanksWithADocumentType) {
    Write("X-WEBCT-VISTA-V0/a.xml", Question("cell"));
    const std::string bank = "<questestinterop><section><item title=\"cell\"/></section></questestinterop>";
    const std::string dtd = server.url() + "/ims_qtiasiv1p2p1.dtd";
    struct Case {
        std::string head;
        int code;
    };
    for (const Case& c : {
             Case{"<!DOCTYPE questestinterop SYSTEM \"ims_qtiasiv1p2p1.dtd\">", 1},
             Case{"<!DOCTYPE questestinterop SYSTEM '" + dtd + "'>", 1},
             Case{"<!DOCTYPE questestinterop PUBLIC \"-//IMS//DTD QTI ASI 1.2.1//EN\"\n  \"" + dtd + "\" >", 1},
             Case{"<!DOCTYPE questestinterop>", 1},
             Case{"<!DOCTYPE questestinterop [<!ENTITY e \"x\">]>", 9},
             Case{"<!DOCTYPE questestinterop SYSTEM \"" + dtd + "\" [<!ATTLIST item title CDATA \"cell\">]>", 9},
         }) {
        SCOPED_TRACE(c.head);
        FakeVista v = server.Vista();
        v.questions.clear();
        server.SetVista(v);
        SetBank("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.head + "\n" + bank);
        ASSERT_EQ(Upload(), c.code);
        if (c.code == 1) {
            EXPECT_EQ(Titles(), (std::vector<std::string>{"cell (2)"}));
        } else {
            EXPECT_TRUE(server.Vista().questions.empty());
        }
    }
    EXPECT_TRUE(server.RequestsTo("/ims_qtiasiv1p2p1.dtd").empty());
}

TEST_F(VistaUpload, FailuresAndCancel) {
    Write("X-WEBCT-VISTA-V0/a.xml", Question("A"));
    SetBank("<objectbank>", {9001});
    EXPECT_EQ(Upload(), 9);  // a bank that does not parse
    SetBank("", {});
    EXPECT_EQ(Upload(), 12);
    EXPECT_EQ(server.Vista().logouts, 2);

    SetBank("");
    dialog.cancelAtPoll = 1;
    dialog.polls = 0;
    account.server = L"ftp://" + server.host();
    EXPECT_EQ(Upload(), 7);
    account.server = server.host();
    // Cancel after the login: the upload stops with 15 and still logs out.
    const int before = server.Vista().logouts;
    dialog = FakeTaskDialog();
    dialog.cancelAtLine3 = L"Uploading question:";
    EXPECT_EQ(Upload(), 15);
    EXPECT_EQ(server.Vista().logins, 3);
    EXPECT_EQ(server.Vista().logouts, before + 1);
    EXPECT_TRUE(server.Vista().questions.empty());
}

// A server that falls silent after the login: the dialog is asked while the template download
// waits, Cancel ends that wait at once, and the closing logout gives up after its short wait.
TEST_F(VistaUpload, ASilentServerCannotHoldTheUpload) {
    struct Dialog : FakeTaskDialog {
        FakeCourseServer* server = nullptr;
        int silentAt = 0;
        int cancelledAt = 0;
        int CheckCancel() override {
            if (!silentAt && line3 == L"Downloading course info.") {
                silentAt = polls + 1;
                server->SetKnob(FakeCourseServer::Knob::Delay, std::chrono::minutes(5));
            }
            // Past the poll before the call and the one the bridge makes as it sends: these come
            // only from the wait for the answer.
            if (silentAt && !cancelled && polls + 1 >= silentAt + 4) cancelledAt = polls + 1;
            if (cancelledAt) cancelled = true;
            return FakeTaskDialog::CheckCancel();
        }
    } silent;
    silent.server = &server;
    context.logoutWait = std::chrono::milliseconds(200);
    Write("X-WEBCT-VISTA-V0/a.xml", Question("A"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunVistaUpload(context, silent, Wide(questions), false, account), 15);
    // Far below the bridge's read timeout and the silent answer's delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTestWait);
    EXPECT_EQ(server.Vista().logins, 1);
    EXPECT_EQ(server.RequestsTo("/webct/axis/ImsQuestionAndTestService").size(), 1u);
    // The logout still went out, and the dialog was asked while it waited.
    EXPECT_GE(silent.polls - silent.cancelledAt, 2);
}

TEST_F(VistaUpload, PicturesGoBelowTheTemplatesFolder) {
    Write("X-WEBCT-VISTA-V0/a.xml", Question("A"));
    Write("my_files/resources/pkg/b.png", "PNG-b");
    Write("my_files/resources/pkg/a.jpg", "JPG-a");
    ASSERT_EQ(Upload(), 1);
    FakeVista v = server.Vista();
    ASSERT_EQ(v.files.size(), 5u);
    EXPECT_EQ(v.files[1].path, "/Biology/resources");
    EXPECT_EQ(v.files[2].path, "/Biology/resources/pkg");
    EXPECT_EQ(v.files[3].path, "/Biology/resources/pkg/a.jpg");
    EXPECT_EQ(v.files[3].bytes, "JPG-a");
    EXPECT_EQ(v.files[3].flag1, "0");
    EXPECT_EQ(v.files[3].flag2, "1");
    EXPECT_EQ(v.files[4].path, "/Biology/resources/pkg/b.png");

    // No item of the template: the folders start at the top.
    v.files.resize(1);
    v.files[0].id = 1;
    server.SetVista(v);
    ASSERT_EQ(Upload(), 1);
    v = server.Vista();
    EXPECT_EQ(v.files[1].path, "/resources");
    EXPECT_EQ(v.files[2].path, "/resources/pkg");
}

TEST_F(VistaUpload, AnExportedBankReachesTheCourse) {
    qrv_kit::kit_file source = qrv_kit::make_kit_file();
    qrv_kit::export_run run;
    qrv_conv::WebCTVistaConv conv;
    const qrv_kit::run_result r = run.convert(conv, source.file, L"", "X-WEBCT-VISTA-V0/out.xml");
    ASSERT_TRUE(r.ok) << r.error;
    size_t items = 0;
    for (const std::string& f : r.files) {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".xml") == 0 && f.find("X-WEBCT-VISTA-V0/") == 0 &&
            f.find('/', 17) == std::string::npos && f != "X-WEBCT-VISTA-V0/out.xml") {
            ++items;
        }
    }
    ASSERT_GT(items, 0u);
    ASSERT_EQ(RunVistaUpload(context, dialog, Wide(run.folder() + "/X-WEBCT-VISTA-V0"), false, account), 1);
    EXPECT_EQ(server.Vista().questions.size(), items);
}

// Object banks at their 2 MB cap that the XML library would take minutes over are refused as
// unreadable (9) and nothing is uploaded; one as large within every limit is read. The dialog is
// polled all along.
TEST_F(VistaUpload, BankFloodsAtTheCapAreRefusedWithTheDialogPolled) {
    Write("X-WEBCT-VISTA-V0/a.xml", Question("A"));
    // The bank's buffer holds 2 MB with the closing NUL.
    auto flood = [](const std::string& open, const std::string& close, const std::function<std::string(int)>& piece) {
        std::string bank = "<objectbank>" + open;
        for (int i = 0; bank.size() + close.size() + 64 < (2u << 20); ++i) bank += piece(i);
        return bank + close + "</objectbank>";
    };
    struct Case {
        const char* what;
        std::string bank;
        int code;
    };
    const Case cases[] = {
        {"attributes", flood("<section", "/>", [](int i) { return " a" + std::to_string(i) + "=\"\""; }), 9},
        {"declarations", flood("<section", "/>", [](int i) { return " xmlns:p" + std::to_string(i) + "=\"u\""; }), 9},
        {"names", flood("<section>", "</section>", [](int i) { return "<n" + std::to_string(i) + "/>"; }), 9},
        {"items within every limit",
         flood("<section>", "</section>", [](int i) { return "<item title=\"Q" + std::to_string(i) + "\"/>"; }), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetBank(c.bank);
        const size_t before = server.Vista().questions.size();
        dialog = FakeTaskDialog();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Upload(), c.code);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(server.Vista().questions.size(), before + (c.code == 1 ? 1 : 0));
        EXPECT_GE(dialog.polls, took.count() / 300) << took.count() << " ms";
    }
}

// A bank that holds a title with every number after it up to thousands: each question of that
// title takes the next free number in a lookup or so per try, not a walk of the bank per number.
TEST_F(VistaUpload, FreeTitlesAreFoundWithoutWalkingTheBankPerTry) {
    std::string bank = "<objectbank><section><item title=\"Q\"/>";
    const int taken = 4000;
    for (int n = 2; n <= taken; ++n) bank += "<item title=\"Q (" + std::to_string(n) + ")\"/>";
    SetBank(bank + "</section></objectbank>");
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) Write(std::string("X-WEBCT-VISTA-V0/") + name, Question("q"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Upload(), 1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"q (4001)", "q (4002)", "q (4003)"}));
    EXPECT_GE(dialog.polls, took.count() / 300) << took.count() << " ms";
}

// A Cancel during the pictures, small or large, ends the upload with 15 whichever picture it
// comes with, and after it the server gets nothing but the logout.
TEST_F(VistaUpload, ACancelDuringThePicturesStands) {
    // Cancels at the poll after the one where line 4 first names the picture (the poll made
    // inside that picture's upload, or failing that the next one), and notes what the server
    // had by then.
    struct Dialog : FakeTaskDialog {
        FakeCourseServer* server = nullptr;
        std::wstring picture;
        int seen = 0;
        size_t requestsAtCancel = 0;
        int CheckCancel() override {
            if (!cancelled && (seen > 0 || line4 == picture) && ++seen == 2) {
                cancelled = true;
                requestsAtCancel = server->Requests().size();
            }
            return FakeTaskDialog::CheckCancel();
        }
    };
    struct Case {
        size_t bytes;
        const char* picture;
    };
    for (const Case& c : {Case{20, "a.png"}, Case{20, "b.png"}, Case{20, "c.png"}, Case{300000, "a.png"},
                          Case{300000, "c.png"}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " " + c.picture);
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            Write(std::string("my_files/resources/pkg/") + name, std::string(c.bytes, 'P'));
        }
        Dialog cancel;
        cancel.server = &server;
        cancel.picture = Wide(c.picture);
        const size_t filesBefore = server.Vista().files.size();
        EXPECT_EQ(RunVistaUpload(context, cancel, Wide(questions), false, account), 15);
        ASSERT_EQ(cancel.seen, 2);
        const auto requests = server.Requests();
        ASSERT_GE(requests.size(), cancel.requestsAtCancel + 1);
        EXPECT_EQ(requests.size(), cancel.requestsAtCancel + 1);
        EXPECT_EQ(FakeCourseServer::FormValue(requests.back().body, "op"), "logout");
        // The pictures before the cancelled one arrived, and none from it on.
        const FakeVista v = server.Vista();
        size_t pictures = 0;
        for (size_t k = filesBefore; k < v.files.size(); ++k) pictures += v.files[k].type == "file";
        EXPECT_EQ(pictures, static_cast<size_t>(c.picture[0] - 'a'));
    }
}

TEST(QuestionTitles, CompareWithUnicodeCaseRules) {
    EXPECT_TRUE(TitlesEqualNoCase(L"\u00c9T\u00c9", L"\u00e9t\u00e9"));
    EXPECT_TRUE(TitlesEqualNoCase(L"\u0394\u03b9\u03ac", L"\u03b4\u0399\u03ac"));
    EXPECT_FALSE(TitlesEqualNoCase(L"ete", L"\u00e9t\u00e9"));
    EXPECT_TRUE(IsQuestionTitleUnique(nullptr, L"a", nullptr, {L"b"}));
    EXPECT_FALSE(IsQuestionTitleUnique(nullptr, L"B", nullptr, {L"b"}));
}

}  // namespace
