#include "common/model/qf6_BankDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_exception.h"
#include "common/core/q_xml_doc.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_replace_file.h"
#include "platform/base/WholeFile.h"
#include "platform/base/wait_test_util.h"

namespace fs = std::filesystem;

namespace {

class BankDescriptor : public q6_test::temp_folder_test {
protected:
    std::string path(const std::string& name) { return folder() + "/" + name; }
    CFSObject object(const std::string& name) { return q6_test::fs_object(path(name)); }

    void chapter(const std::string& name, const std::wstring& bank, const std::wstring& title) {
        q6::qf6_File file;
        file.fileInfo.SetIdentifier(bank);
        file.fileInfo.SetName(title, false);
        file.Save(q6_test::fs_object(fs::weakly_canonical(path(name)).string()), true);
    }

    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Chapters One and Two of the bank, written with its descriptor QuestionBank.qb.
    void two_chapters(q6::qf6_BankDescriptor& bank, const std::wstring& identifier) {
        chapter("one.qf", identifier, L"One");
        chapter("two.qf", identifier, L"Two");
        bank.identifier = identifier;
        bank.AddFile(L"One", L"one.qf");
        bank.AddFile(L"Two", L"two.qf");
        bank.Write(object("QuestionBank.qb"));
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // The file names of the entries, in order; "!" marks an entry whose file was not found.
    static std::wstring names(q6::qf6_BankDescriptor& bank) {
        std::wstring all;
        for (uint32_t i = 1; i <= bank.entries.high; ++i)
            all += bank.entries[i]->description + L"=" + bank.entries[i]->fileName +
                   (bank.entries[i]->unreadable ? L"!;" : L";");
        return all;
    }

    std::string element_names(xercesc::DOMNode* parent) {
        std::string all;
        for (auto* n = parent->getFirstChild(); n != nullptr; n = n->getNextSibling()) {
            if (n->getNodeType() == xercesc::DOMNode::COMMENT_NODE) all += "#comment ";
            if (n->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
            for (wchar_t c : XMLChToWide(n->getNodeName())) all += char(c);
            all += ' ';
        }
        return all;
    }
};

const std::string kBank = R"(<?xml version="1.0" encoding="UTF-8"?>
<QUESTIONBANK>
  <DESC>  Mathematics
  Bank </DESC>
  <UID>{bank-1}</UID>
  <EXTRA kept="yes">kept</EXTRA>
  <FILELIST>
    <NOTE>dropped on write</NOTE>
    <FILE><DESC>Algebra</DESC><SHORT platform="MacOS">geometry.qf</SHORT><SHORT platform="Win">ALG.QF</SHORT></FILE>
    <FILE><DESC>Geometry</DESC><SHORT platform="MacOS">geometry.qf</SHORT></FILE>
    <FILE><DESC>algebra</DESC></FILE>
    <FILE><DESC></DESC><SHORT platform="MacOS">other.qf</SHORT></FILE>
    <FILE><DESC><![CDATA[Algebra]]></DESC></FILE>
    <FILE><DESC>Calculus</DESC><SHORT platform="MacOS">calculus.qf</SHORT></FILE>
    <FILE><DESC>Missing</DESC><SHORT platform="MacOS">missing.qf</SHORT></FILE>
    <FILE><DESC>Outside</DESC><SHORT platform="MacOS">../outside.qf</SHORT><SHORT>..\outside.qf</SHORT></FILE>
  </FILELIST>
</QUESTIONBANK>
)";

}  // namespace

TEST_F(BankDescriptor, NewDescriptorWritesItsLayout) {
    q6::qf6_BankDescriptor bank;
    bank.description = L"Biology \u00e9";
    bank.identifier = L"{bank-2}";
    bank.AddFile(L"Cells", L"cells.qf");
    bank.AddFile(L"Plants", L"plants.qf");
    bank.Write(object("QuestionBank.qb"));

    const std::string text = read("QuestionBank.qb");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.find("Biology \xc3\xa9"), std::string::npos);

    q_lib2::q_xml_doc* doc = new q_lib2::q_xml_doc();
    xercesc::DOMElement* root = doc->load(text, L"QUESTIONBANK");
    EXPECT_EQ(element_names(root), "DESC UID FILELIST ");
    xercesc::DOMElement* list = q_lib2::q_xml_doc::find_element(root, L"FILELIST");
    EXPECT_EQ(element_names(list), "#comment FILE FILE ");
    xercesc::DOMNode* comment = list->getFirstChild();
    while (comment->getNodeType() == xercesc::DOMNode::TEXT_NODE) comment = comment->getNextSibling();
    EXPECT_EQ(XMLChToWide(comment->getNodeValue()), q6::qf6_BankDescriptor::kFileListComment);
    auto* second = static_cast<xercesc::DOMElement*>(XMLElementsBelow(list, L"FILE")->item(1));
    EXPECT_EQ(element_names(second), "DESC SHORT ");
    xercesc::DOMElement* name = q_lib2::q_xml_doc::find_element(second, L"SHORT");
    EXPECT_EQ(q_lib2::q_xml_doc::get_attribute(name, L"platform", L"?"), L"MacOS");
    EXPECT_EQ(q_lib2::q_xml_doc::get_text(name), L"plants.qf");
    q_lib2::q_xml_doc::destroy(doc);

    q6::qf6_BankDescriptor again;
    chapter("cells.qf", L"{bank-2}", L"CELLS");
    again.Read(object("QuestionBank.qb"));
    EXPECT_EQ(again.description, L"Biology \u00e9");
    EXPECT_EQ(names(again), L"Cells=cells.qf;Plants=plants.qf!;");  // plants.qf does not exist
}

TEST_F(BankDescriptor, AFileReadAndWrittenAgainStaysTheSame) {
    chapter("cells.qf", L"{bank-3}", L"Cells");
    q6::qf6_BankDescriptor bank;
    bank.identifier = L"{bank-3}";
    bank.AddFile(L"Cells", L"cells.qf");
    bank.Write(object("QuestionBank.qb"));
    std::string first;
    for (int round = 0; round < 3; ++round) {
        q6::qf6_BankDescriptor opened;
        opened.Read(object("QuestionBank.qb"));
        opened.Write(object("QuestionBank.qb"));
        if (round == 0) first = read("QuestionBank.qb");
    }
    EXPECT_EQ(read("QuestionBank.qb"), first);
}

TEST_F(BankDescriptor, ReadMatchesChaptersByIdentifierAndTitle) {
    chapter("algebra-renamed.qf", L"{bank-1}", L"ALGEBRA");
    chapter("geometry.qf", L"{bank-1}", L"Geometry");
    chapter("algebra-2.qf", L"{bank-1}", L"Algebra");
    chapter("calculus.qf", L"{bank-9}", L"Calculus");  // another bank's chapter
    write("notes.txt", "not a question file");
    chapter("../outside.qf", L"{bank-1}", L"Outside");
    write("bank.qb", kBank);

    q6::qf6_BankDescriptor bank;
    bank.Read(object("bank.qb"));
    EXPECT_EQ(bank.identifier, L"{bank-1}");
    EXPECT_EQ(bank.description, L"Mathematics  Bank");  // line breaks dropped, ends trimmed
    // The wrong short name of Algebra is passed over for a file with its title; the second
    // "algebra" takes the other such file; empty and CDATA descriptions go; foreign, missing
    // and outside chapters stay, unread, under their stored names.
    EXPECT_EQ(names(bank), L"Algebra=algebra-renamed.qf;Geometry=geometry.qf;algebra=algebra-2.qf;"
                           L"Calculus=calculus.qf!;Missing=missing.qf!;Outside=../outside.qf!;");
    EXPECT_EQ(bank.entries[1]->shortNames[L"Win"], L"ALG.QF");

    bank.Write(object("bank.qb"));
    q6::qf6_BankDescriptor again;
    again.Read(object("bank.qb"));
    EXPECT_EQ(names(again), names(bank));
    EXPECT_EQ(again.entries[1]->shortNames[L"MacOS"], L"algebra-renamed.qf");
    const std::string text = read("bank.qb");
    EXPECT_NE(text.find("<EXTRA kept=\"yes\">kept</EXTRA>"), std::string::npos);
    EXPECT_EQ(text.find("NOTE"), std::string::npos);
    // What could not be found is written back as it was stored.
    EXPECT_NE(text.find("<DESC>Missing</DESC>"), std::string::npos) << text;
    EXPECT_NE(text.find("<SHORT platform=\"MacOS\">missing.qf</SHORT>"), std::string::npos) << text;
    EXPECT_NE(text.find("<SHORT platform=\"\">..\\outside.qf</SHORT>"), std::string::npos) << text;
    // Removing such a chapter never marks its file for deletion.
    again.RemoveFile(4, true);
    EXPECT_TRUE(again.removedFiles.empty());
}

TEST_F(BankDescriptor, AFailedWriteKeepsThePendingRenamesAndRemovals) {
    q6::qf6_BankDescriptor bank;
    two_chapters(bank, L"{bank-6}");
    bank.SetFileName(1, L"first.qf");
    bank.RemoveFile(2, true);
    fs::create_directory(path("QuestionBank.qb.blocked"));
    EXPECT_ANY_THROW(bank.Write(object("QuestionBank.qb.blocked")));
    EXPECT_EQ(bank.entries[1]->diskName, L"one.qf");
    EXPECT_EQ(bank.removedFiles, std::vector<std::wstring>{L"two.qf"});
    EXPECT_TRUE(bank.file.IsSameAs(object("QuestionBank.qb")));
    bank.Write(object("QuestionBank.qb"));
    EXPECT_EQ(bank.entries[1]->diskName, L"");
    EXPECT_TRUE(bank.removedFiles.empty());
}

TEST_F(BankDescriptor, EntryOperations) {
    q6::qf6_BankDescriptor bank;
    bank.AddFile(L"One", L"one.qf");
    bank.InsertFile(L"Two", L"two.qf", 2);  // count + 1 appends
    bank.InsertFile(L"Zero", L"zero.qf", 1);
    EXPECT_EQ(names(bank), L"Zero=zero.qf;One=one.qf;Two=two.qf;");
    for (int32_t bad : {0, 5, -1}) EXPECT_THROW(bank.InsertFile(L"X", L"x", bad), q_lib2::q_x_outofbounds);
    for (int32_t bad : {0, 4}) {
        EXPECT_THROW(bank.RemoveFile(bad, true), q_lib2::q_x_outofbounds);
        EXPECT_THROW(bank.SetFileName(bad, L"x"), q_lib2::q_x_outofbounds);
    }
    EXPECT_EQ(bank.entries.high, 3u);

    bank.SetFileName(2, L"uno.qf");
    bank.SetFileName(2, L"eins.qf");
    EXPECT_EQ(bank.entries[2]->diskName, L"one.qf");
    // Back to the name on disk in other letters: another file where letter case counts.
    bank.SetFileName(2, L"ONE.QF");
    EXPECT_EQ(bank.entries[2]->diskName, L"one.qf");
    bank.SetFileName(2, L"one.qf");
    EXPECT_EQ(bank.entries[2]->diskName, L"");
    bank.SetFileName(2, L"ONE.QF");
    bank.SetFileName(3, L"deux.qf");
    bank.RemoveFile(3, true);
    bank.RemoveFile(1, false);
    EXPECT_EQ(bank.removedFiles, std::vector<std::wstring>{L"two.qf"});
    EXPECT_EQ(names(bank), L"One=ONE.QF;");

    EXPECT_TRUE(bank.FindFile(L"One"));
    EXPECT_FALSE(bank.FindFile(L"one"));
    EXPECT_FALSE(bank.FindFile(L"On"));

    bank.Write(object("bank.qb"));
    EXPECT_TRUE(bank.removedFiles.empty());
    EXPECT_TRUE(bank.file.IsSameAs(object("bank.qb")));
}

TEST_F(BankDescriptor, MissingForeignAndMalformedFiles) {
    q6::qf6_BankDescriptor bank;
    bank.Read(object("new.qb"));  // created empty
    EXPECT_TRUE(fs::exists(path("new.qb")));
    EXPECT_EQ(bank.identifier + bank.description, L"");
    EXPECT_EQ(bank.entries.high, 0u);

    write("other.qb", "<?xml version=\"1.0\"?><OTHER><UID>x</UID></OTHER>");
    bank.Read(object("other.qb"));
    EXPECT_EQ(bank.identifier, L"");
    bank.description = L"Replaced";
    bank.Write(object("other.qb"));
    EXPECT_EQ(read("other.qb").find("OTHER"), std::string::npos);

    write("broken.qb", "<QUESTIONBANK><DESC>x</QUESTIONBANK>");
    bank.removedFiles.push_back(L"kept.qf");
    EXPECT_ANY_THROW(bank.Read(object("broken.qb")));
    EXPECT_EQ(bank.document, nullptr);
    EXPECT_EQ(bank.root, nullptr);
    EXPECT_EQ(bank.entries.high, 0u);
    EXPECT_EQ(bank.removedFiles.size(), 1u);  // a read keeps them
    bank.identifier = L"{new}";
    bank.Write(object("broken.qb"));  // starts a new document
    bank.Read(object("broken.qb"));
    EXPECT_EQ(bank.identifier, L"{new}");
    EXPECT_EQ(bank.description, L"Replaced");
}

TEST_F(BankDescriptor, BankIsOpenedEditedAndSavedByCode) {
    q6::qf6_BankDescriptor bank;
    two_chapters(bank, L"{bank-5}");

    // The window's part: open every chapter, add a question to one, rename and drop chapters.
    q6::qf6_BankDescriptor opened;
    opened.Read(object("QuestionBank.qb"));
    ASSERT_EQ(opened.entries.high, 2u);
    q6::qf6_File first;
    first.Open(object("one.qf"));
    first.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    first.GetQuestion(1).GetChoice(0).SetText("{\\rtf1 New}");
    opened.SetFileName(1, L"renamed.qf");
    first.Save(object("renamed.qf"), false);
    fs::remove(path(std::string(opened.entries[1]->diskName.begin(), opened.entries[1]->diskName.end())));
    opened.RemoveFile(2, true);
    for (const std::wstring& gone : opened.removedFiles) fs::remove(path(std::string(gone.begin(), gone.end())));
    opened.Write(object("QuestionBank.qb"));

    q6::qf6_BankDescriptor again;
    again.Read(object("QuestionBank.qb"));
    EXPECT_EQ(names(again), L"One=renamed.qf;");
    q6::qf6_File reread;
    reread.Open(object("renamed.qf"));
    EXPECT_EQ(reread.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 New}");
    EXPECT_FALSE(fs::exists(path("one.qf")));
    EXPECT_FALSE(fs::exists(path("two.qf")));
}

TEST_F(BankDescriptor, HiddenLeftoversAreNoChapters) {
    // What an interrupted save leaves beside the chapters must not stand in for a missing one.
    chapter(".qf_leftover", L"{bank-1}", L"Missing");
    write("bank.qb", kBank);
    q6::qf6_BankDescriptor bank;
    bank.Read(object("bank.qb"));
    EXPECT_NE(names(bank).find(L"Missing=missing.qf!;"), std::wstring::npos);
}

// Names beyond U+FFFF, and names with line breaks or blanks at their ends (typed, or the title of
// an attached file), come back from a saved bank as they are stored and still find their
// chapters.
TEST_F(BankDescriptor, ChapterNamesComeBackAsStoredAndFindTheirChapters) {
    const std::wstring emoji = L"Unit " + std::wstring(1, wchar_t(0x1F600));
    const struct {
        std::wstring typed;
        std::wstring stored;
        bool olderFile;  // the chapter's title as an older version stored it, untouched
    } cases[] = {
        {emoji, emoji, false},
        {L"Line\nbreak", L"Line break", false},
        {L"Carriage\r\nreturn\u2028too", L"Carriage return too", false},
        {L" Unit 1 ", L"Unit 1", false},
        {L"Attached\ntitle ", L"Attached title", true},
        // What XML cannot hold goes: controls, non-characters, a lone surrogate.
        {L"Unit \u0001 2\u001F", L"Unit  2", false},
        {L"Unit\uFFFE 3\uFFFF", L"Unit 3", false},
        {L"Seas" + std::wstring(1, wchar_t(0xD800)), L"Seas", false},
    };
    q6::qf6_BankDescriptor bank;
    bank.identifier = L"{bank-8}";
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "c" + std::to_string(++n) + ".qf";
        q6::qf6_File file;
        file.fileInfo.SetIdentifier(bank.identifier);
        if (c.olderFile)
            file.fileInfo.title = c.typed;
        else
            file.fileInfo.SetName(c.typed, false);
        file.Save(object(name), true);
        bank.AddFile(c.typed, std::wstring(name.begin(), name.end()));
    }
    bank.Write(object("QuestionBank.qb"));

    q6::qf6_BankDescriptor again;
    again.Read(object("QuestionBank.qb"));
    ASSERT_EQ(again.entries.high, std::size(cases));
    n = 0;
    for (const auto& c : cases) {
        const std::string name = "c" + std::to_string(++n) + ".qf";
        const q6::PackageFileEntry& entry = *again.entries[uint32_t(n)];
        EXPECT_EQ(entry.description, c.stored) << n;
        EXPECT_EQ(entry.fileName, std::wstring(name.begin(), name.end())) << n;
        EXPECT_FALSE(entry.unreadable) << n;
        EXPECT_TRUE(again.FindFile(c.typed)) << n;
        q6::qf6_File file;
        file.Open(object(name));
        if (!c.olderFile) {
            EXPECT_EQ(file.fileInfo.GetTitle(), c.stored) << n;
        }
    }
}

// Chapter files as older versions left them still find their chapters: a title holding what
// the descriptor stored as U+FFFD, and a title saved empty (from an exam window), which counts
// only for the file the entry names.
TEST_F(BankDescriptor, ChapterFilesOfOlderVersionsStillFindTheirChapters) {
    const std::wstring id = L"{bank-3}";
    q6::qf6_File control;
    control.fileInfo.SetIdentifier(id);
    control.fileInfo.title = L"Unit\u0001 1";
    control.Save(object("unit1.qf"), true);
    chapter("rivers.qf", id, L"");
    chapter("lakes.qf", id, L"");
    q6::qf6_BankDescriptor bank;
    bank.identifier = id;
    bank.AddFile(L"Unit 1", L"unit1.qf");
    bank.entries[1]->description = L"Unit\uFFFD 1";
    bank.AddFile(L"Rivers", L"rivers.qf");
    bank.AddFile(L"Seas", L"seas.qf");
    bank.Write(object("QuestionBank.qb"));

    q6::qf6_BankDescriptor again;
    again.Read(object("QuestionBank.qb"));
    EXPECT_EQ(names(again), L"Unit\uFFFD 1=unit1.qf;Rivers=rivers.qf;Seas=seas.qf!;");
}

// A chapter listed twice (or an entry left naming another chapter's file) is read once: after
// its removal and a save it does not come back.
TEST_F(BankDescriptor, AChapterListedTwiceIsReadOnce) {
    chapter("one.qf", L"{bank-1}", L"One");
    chapter("two.qf", L"{bank-1}", L"Two");
    write("bank.qb", R"(<QUESTIONBANK><UID>{bank-1}</UID><FILELIST>
        <FILE><DESC>One</DESC><SHORT platform="MacOS">one.qf</SHORT></FILE>
        <FILE><DESC>Two</DESC><SHORT platform="MacOS">two.qf</SHORT></FILE>
        <FILE><DESC>One</DESC><SHORT platform="MacOS">one.qf</SHORT></FILE>
        <FILE><DESC>Stale</DESC><SHORT platform="MacOS">two.qf</SHORT></FILE>
        <FILE><DESC>Gone</DESC><SHORT platform="MacOS">gone.qf</SHORT></FILE>
        <FILE><DESC>Gone again</DESC><SHORT platform="MacOS">gone.qf</SHORT></FILE>
        </FILELIST></QUESTIONBANK>)");
    q6::qf6_BankDescriptor bank;
    bank.Read(object("bank.qb"));
    EXPECT_EQ(names(bank), L"One=one.qf;Two=two.qf;Gone=gone.qf!;");

    // Removed and saved as the bank window does: the file goes, then the descriptor is written.
    bank.RemoveFile(1, true);
    ASSERT_EQ(bank.removedFiles, std::vector<std::wstring>{L"one.qf"});
    fs::remove(path("one.qf"));
    bank.Write(object("bank.qb"));
    q6::qf6_BankDescriptor again;
    again.Read(object("bank.qb"));
    EXPECT_EQ(names(again), L"Two=two.qf;Gone=gone.qf!;");
}

// Opening or saving a bank removes the private copies a killed save left in its folder, and
// nothing else: not a copy being written now, not a link, not a chapter nobody lists, nor a
// file an entry names however much it looks like a copy.
TEST_F(BankDescriptor, OpeningOrSavingRemovesWhatAKilledSaveLeft) {
    const auto copy_name = [](uint32_t counter) {
        const std::wstring wide = q_lib2::q_path::temp_name(L".qf", 123456789012345, counter, 42);
        return std::string(wide.begin(), wide.end());
    };
    const std::string listed = copy_name(5);
    {
        q6::qf6_BankDescriptor made;
        two_chapters(made, L"{bank-4}");
        made.AddFile(L"Hidden", std::wstring(listed.begin(), listed.end()));
        made.Write(object("QuestionBank.qb"));
    }
    const auto age = [this](const std::string& name) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    const std::string old = copy_name(1), fresh = copy_name(2), link = copy_name(3), later = copy_name(4);
    EXPECT_TRUE(q6::is_copy_name(std::wstring(old.begin(), old.end())));
    chapter(listed, L"{bank-4}", L"Hidden");
    age(listed);
    for (const std::string& name : {old, fresh, std::string(".qf_leftover"), std::string("Rivers r.qf")}) {
        write(name, "partial copy");
        if (name != fresh) age(name);
    }
    chapter("../outside.qf", L"{bank-4}", L"Outside");
    fs::create_symlink(path("../outside.qf"), path(link));
    age(link);
    age("../outside.qf");

    q6::qf6_BankDescriptor bank;
    bank.Read(object("QuestionBank.qb"));
    EXPECT_EQ(names(bank), L"One=one.qf;Two=two.qf;Hidden=" + std::wstring(listed.begin(), listed.end()) + L"!;");
    EXPECT_FALSE(fs::exists(path(old)));
    for (const std::string& kept : {fresh, std::string(".qf_leftover"), std::string("Rivers r.qf"), link, listed})
        EXPECT_TRUE(fs::exists(fs::symlink_status(path(kept)))) << kept;
    EXPECT_TRUE(fs::exists(path("../outside.qf")));

    write(later, "partial copy");
    age(later);
    bank.Write(object("QuestionBank.qb"));
    EXPECT_FALSE(fs::exists(path(later)));
    EXPECT_TRUE(fs::exists(path(fresh)));
    EXPECT_TRUE(fs::exists(path("one.qf")));
    EXPECT_TRUE(fs::exists(path(listed)));
}

namespace {

// The hidden new files of killed or working writers in the folder.
std::vector<std::string> HiddenNewFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (IsWholeFileTemporaryName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    return names;
}

// A save run in a process of its own, stopped as its new file is flushed to the disk, and killed
// (SIGKILL) when the test says so, or with the test.
class SaveToKill {
public:
    explicit SaveToKill(const std::function<void()>& save) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        mPid = ::fork();
        if (mPid == 0) {
            ::close(ready[0]);
            SetFlushHook([out = ready[1]](FlushKind kind, int fd) {
                char path[PATH_MAX] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                if (kind == FlushKind::kFile && ::readlink(link.c_str(), path, sizeof path - 1) > 0 &&
                    IsWholeFileTemporaryName(fs::path(path).filename().string()) && ::write(out, "s", 1) == 1)
                    for (;;) ::pause();
                return 0;
            });
            try {
                save();
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        struct pollfd wait{ready[0], POLLIN, 0};
        char got = 0;
        mStopped = mPid > 0 && ::poll(&wait, 1, kTestWaitMs) == 1 && ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
    }
    ~SaveToKill() { Kill(); }
    // Whether the save stopped as its new file was flushed.
    bool Stopped() const { return mStopped; }
    void Kill() {
        if (mPid > 0 && ::kill(mPid, SIGKILL) == 0) ::waitpid(mPid, nullptr, 0);
        mPid = 0;
    }

private:
    pid_t mPid = -1;
    bool mStopped = false;
};

// A save killed as its new file reaches the disk leaves that hidden file beside its target: the
// descriptor's, a chapter's or an exam's. The bank's next save takes what a killed save of any of
// the bank's files left, the next save of an exam what one of that exam left; a save still at
// work keeps its own.
TEST_F(BankDescriptor, TheNextSaveTakesWhatAKilledSaveLeft) {
    q6::qf6_BankDescriptor bank;
    two_chapters(bank, L"{bank-7}");
    const std::string exams = path("exams");
    fs::create_directory(exams);
    const auto saveBank = [&] { bank.Write(object("QuestionBank.qb")); };
    const auto saveExam = [&] {
        q6::qf6_File exam;
        exam.fileInfo.SetName(L"Final", false);
        exam.Save(q6_test::fs_object(exams + "/Final.ef"), true);
    };
    const struct {
        const char* what;
        std::function<void()> killed, later;
        std::string folder;
    } rows[] = {
        {"the descriptor", saveBank, saveBank, folder()},
        {"a chapter", [&] { chapter("one.qf", L"{bank-7}", L"One"); }, saveBank, folder()},
        {"an exam", saveExam, saveExam, exams},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SaveToKill save(row.killed);
        ASSERT_TRUE(save.Stopped());
        const std::vector<std::string> left = HiddenNewFiles(row.folder);
        ASSERT_EQ(left.size(), 1u);
        row.later();
        EXPECT_EQ(HiddenNewFiles(row.folder), left);
        save.Kill();
        row.later();
        EXPECT_EQ(HiddenNewFiles(row.folder), std::vector<std::string>{});
    }
}

}  // namespace
