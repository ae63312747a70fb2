#include "common/export/HTMLConv_Base.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_errlog.h"
#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_update.h"
#include "common/export/PageFolders.h"
#include "common/export/XmlText.h"
#include "common/export/export_options.h"
#include "common/files/ExamUnicodeConverter.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_replace_file.h"
#include "common/picture/CImageExporter.h"
#include "platform/base/WholeFile.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/MacErrors.h"

namespace qrv_conv {

namespace {

// Restores the error log's parameters when a step ends by any path, an exception included.
class LogContext {
public:
    explicit LogContext(q_lib2::q_errlog* log) : log_(log) {
        if (log_) log_->push_context();
    }
    ~LogContext() {
        if (log_) log_->pop_context();
    }
    LogContext(const LogContext&) = delete;
    LogContext& operator=(const LogContext&) = delete;

private:
    q_lib2::q_errlog* log_;
};

// Opening tag of the heading under a reference's text in a question's label.
const char kReferenceHeadingTag[] =
    "<div style=\"border-top-width: 1px; border-top-color: #cccccc;\tborder-top-style: solid; "
    "font-size: 8pt; font-family: Arial, Helvetica, sans-serif; color: #cc0000;\">";

// A name taken from the output's name stays one name inside the output's folder.
std::wstring SafeNameComponent(std::wstring name) {
    for (wchar_t& c : name)
        if (c == L'/' || c == L'\\' || c == L'\0') c = L'_';
    return name;
}

// Each character of the text: one that Windows-1252 holds goes to held as its byte, any other
// to beyond as its code point. Character by character, never composed: what a URL names is the
// name as written.
template <class Held, class Beyond>
void EachNarrowed(const std::wstring& text, Held held, Beyond beyond) {
    const ExamUnicodeConverter& converter = ExamUnicodeConverter::Instance();
    for (const wchar_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        char byte = 0;
        if (code < 128)
            held(static_cast<char>(code));
        else if (converter.ByteOf(code, byte))
            held(byte);
        else
            beyond(XMLSafeChar(code));
    }
}

// A byte a relative URL's path segment holds as it is: letters, digits, "-._~", the
// sub-delimiters but "&" (markup would read a reference), and bytes beyond ASCII (characters of
// the 8-bit page). Any other byte would change what the URL names: ":" makes its start a scheme
// ("Review: Cells_files/q.png" is a URL of the scheme "review"), "#" and "?" end the path, "%"
// starts an escape, "/" and "\\" part it, and a browser drops tabs and line breaks.
bool KeptInSegment(unsigned char byte) {
    if (byte >= 0x80) return true;
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    return byte != 0 && std::strchr("-._~!$'()*+,;=@", byte) != nullptr;
}

// What pages of earlier versions escaped; they wrote every other byte as it was.
bool KeptEarlier(unsigned char byte) {
    return byte != ' ' && byte != '#' && byte != '?' && byte != '%' && byte != '"';
}

void PutEscaped(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

std::string EncodeSegment(const std::string& text, bool (*kept)(unsigned char)) {
    std::string result;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (kept(byte))
            result += ch;
        else
            PutEscaped(result, byte);
    }
    return result;
}

// The UTF-8 bytes of a character, as a file name holds it (U+FFFD for a value that names none).
std::string Utf8Of(uint32_t code) {
    std::string bytes;
    if (WideToUTF8(std::wstring(1, static_cast<wchar_t>(code)), bytes) != noErr) bytes = "\xEF\xBF\xBD";
    return bytes;
}

// A wide name as a URL path segment: its UTF-8 bytes, every one beyond ASCII escaped, so that
// the URL names the item by the very bytes it has on disk whatever the page's character set.
std::string EncodeSegment(const std::wstring& text) {
    std::string result;
    for (const wchar_t c : text)
        for (const char ch : Utf8Of(static_cast<uint32_t>(c))) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x80 && KeptInSegment(byte))
                result += ch;
            else
                PutEscaped(result, byte);
        }
    return result;
}

// The form earlier pages wrote: a character Windows-1252 holds as its byte, any other as its
// UTF-8 bytes, each escaped.
std::string EncodeSegmentEightBit(const std::wstring& text, bool (*kept)(unsigned char)) {
    std::string result;
    EachNarrowed(
        text, [&](char c) { result += EncodeSegment(std::string(1, c), kept); },
        [&](uint32_t code) {
            for (const char ch : Utf8Of(code)) PutEscaped(result, static_cast<unsigned char>(ch));
        });
    return result;
}

// A private temporary file for the document being written, removed with the object.
class DraftFile {
public:
    DraftFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/quorvel-export-XXXXXX";
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return;
        ::close(fd);
        std::wstring wide;
        if (UTF8ToWide(pattern, wide) != noErr) {
            ::unlink(pattern.c_str());
            return;
        }
        posix_ = pattern;
        CFSObject object;
        object.SetPOSIXPath(wide);
        path_ = q_lib2::q_path(object);
    }
    ~DraftFile() {
        if (!posix_.empty()) ::unlink(posix_.c_str());
    }
    DraftFile(const DraftFile&) = delete;
    DraftFile& operator=(const DraftFile&) = delete;

    bool ok() const { return !posix_.empty(); }
    const q_lib2::q_path& path() const { return path_; }

private:
    std::string posix_;
    q_lib2::q_path path_;
};

}  // namespace

bool HTMLConv_Base::IsDynamicVariables() { return GetOptionW(kOptVariables) == kVarDynamic; }

bool HTMLConv_Base::IsAssessmentContent() { return GetOptionW(kOptQtiContent) == kQtiContentAssessment; }

void HTMLConv_Base::SetDefault(const char* key, const wchar_t* value) {
    if (GetOption(key).empty()) SetOptionW(key, value);
}

void HTMLConv_Base::SetDefaultOptions() {
    SetDefault(kOptBrowser, kBrowserGen4Plus);
    SetDefault(kOptEquTarget, kEquNativeMathMl);
    SetDefault(kOptImgType, kImgAuto);
    SetDefault(kOptSpecialChar, kSpecialUnicode);
    SetDefault(kOptTables, kTablesHtml);
    SetDefault(kOptVariables, kVarDynamic);
    SetDefault(kOptTitleMode, kTitleAuto);
    SetDefault(kOptTitleInclChapter, kFalse);
    SetDefault(kOptTitleInclQuesNum, kFalse);
    SetDefault(kOptTitleInclAtEnd, kFalse);
    SetDefault(kOptTopic, kTopicChapterTitle);
    SetDefault(kOptExportUngradable, kTrue);
    SetDefault(kOptStoreFields, kFalse);
    SetDefault(kOptStoreFormattedAnswer, kFalse);
    SetDefault(kOptAnswerKey, kAnswerKeyAppend);
    SetDefaultResourceOptions();
    SetDefault(kOptUseXhtml, kFalse);
}

std::wstring HTMLConv_Base::DefaultImageFolderName() {
    // The name keeps its characters: the folder is made, and its pictures named, as it reads.
    std::wstring name = q_lib2::q_path(output).base_name();
    if (name.size() > kImageFolderNameLength) name.resize(kImageFolderNameLength);
    // With its suffix the name can be neither "." nor "..".
    return SafeNameComponent(name) + L"_files";
}

void HTMLConv_Base::SetDefaultImageDir(const std::wstring& name) {
    const q_lib2::q_path folder(q_lib2::q_path(output).parent(), name);
    std::wstring path;
    if (!folder.is_empty() && folder.fs_object().GetPOSIXPath(path) == noErr) SetOptionW(kOptImgDir, path);
}

std::wstring HTMLConv_Base::OwnImageFolderName() {
    const std::wstring first = DefaultImageFolderName();
    const q_lib2::q_path page(output);
    const std::wstring pageName = page.name();
    std::wstring cut = page.base_name();
    if (cut.size() > kImageFolderNameLength) cut.resize(kImageFolderNameLength);
    // A name of words gets its number as a word; an identifier keeps to one.
    const wchar_t separator = first.find(L' ') == std::wstring::npos ? L'_' : L' ';

    // The folder's URL as the pages write it: its UTF-8 bytes escaped, as now, or as earlier
    // versions wrote it (a character Windows-1252 holds as its byte, escaped as then); each
    // 8-bit, in markup (characters beyond ASCII by their code points, or by their bytes as
    // earlier pages have them), UTF-8, or UTF-8 with markup's ampersands.
    auto utf8 = [](const std::wstring& text) {
        std::string bytes;
        return WideToUTF8(text, bytes) == noErr ? bytes : std::string();
    };
    std::vector<FolderUrlForm> forms;
    const std::pair<std::string, std::string> urls[] = {
        {EncodeUrlSegment(first), EncodeUrlSegment(std::wstring(1, separator))},
        {EncodeSegmentEightBit(first, KeptInSegment), EncodeSegmentEightBit(std::wstring(1, separator), KeptInSegment)},
        {EncodeSegmentEightBit(first, KeptEarlier), EncodeSegmentEightBit(std::wstring(1, separator), KeptEarlier)},
    };
    for (const auto& [encoded, encodedBetween] : urls) {
        const std::wstring url = q_lib2::widen(encoded);
        const std::wstring between = q_lib2::widen(encodedBetween);
        auto addForm = [&](const auto& write) {
            // A form that cannot be written finds nothing; one written alike is looked for once.
            FolderUrlForm form{write(url), write(between)};
            const bool known = std::any_of(forms.begin(), forms.end(), [&](const FolderUrlForm& f) {
                return f.name == form.name && f.separator == form.separator;
            });
            if (!form.name.empty() && !known) forms.push_back(form);
        };
        addForm([&](const std::wstring& text) { return PictureUrl(text, false); });
        addForm([&](const std::wstring& text) { return PictureUrl(text, true); });
        addForm([&](const std::wstring& text) { return EscapeXml(PictureUrl(text, false), false); });
        addForm(utf8);
        addForm([&](const std::wstring& text) {
            std::string bytes;
            for (const char c : utf8(text)) bytes += c == '&' ? std::string("&amp;") : std::string(1, c);
            return bytes;
        });
    }

    // Where the page lies, and where it is to be placed.
    std::vector<std::string> places;
    for (const std::wstring& place : {OutputFolder(), GetOptionW(kOptDestDir)})
        if (std::string folder; !place.empty() && WideToUTF8(place, folder) == noErr) places.push_back(folder);
    PageFolderIndex once;
    const uint64_t number =
        (page_folders != nullptr ? *page_folders : once).FreeNumber(places, cut, forms, pageName);
    return number == 1 ? first : first + separator + std::to_wstring(number);
}

std::wstring HTMLConv_Base::OutputFolder() {
    std::wstring path;
    return q_lib2::q_path(output).parent().fs_object().GetPOSIXPath(path) == noErr ? path : std::wstring();
}

std::string HTMLConv_Base::PictureUrl(bool escaped) { return PictureUrl(GetOptionW(kOptImgUrl), escaped); }

std::string HTMLConv_Base::PictureUrl(const std::wstring& text, bool escaped) {
    std::string url;
    if (escaped) {
        // A character beyond ASCII by its code point: an XML reader takes "&#128;" for a control
        // character, not the euro sign its byte stands for.
        for (const wchar_t c : text) {
            const uint32_t code = static_cast<uint32_t>(c);
            url += code < 128 ? EscapeXml(std::string(1, static_cast<char>(code)), false)
                              : "&#" + std::to_string(XMLSafeChar(code)) + ";";
        }
        return url;
    }
    EachNarrowed(
        text, [&](char c) { url += c; }, [&](uint32_t code) { url += "&#" + std::to_string(code) + ";"; });
    return url;
}

std::string HTMLConv_Base::EncodeUrlSegment(const std::string& text) { return EncodeSegment(text, KeptInSegment); }

std::string HTMLConv_Base::EncodeUrlSegment(const std::wstring& text) { return EncodeSegment(text); }

void HTMLConv_Base::SetDefaultResourceOptions() {
    if (!GetOption(kOptImgDir).empty() || !GetOption(kOptImgUrl).empty()) return;
    const std::wstring name = OwnImageFolderName();
    SetOption(kOptImgUrl, EncodeUrlSegment(name));
    SetDefaultImageDir(name);
}

std::pair<int64_t, int64_t> HTMLConv_Base::ItemRange() {
    file->LoadStructure();
    const std::string firstText = GetOption(kOptFirstItem);
    const std::string lastText = GetOption(kOptLastItem);
    const int64_t first = firstText.empty() ? 1 : q_lib2::string_to_int(firstText);
    const int64_t last = lastText.empty() ? int64_t{file->GetItemCount()} : q_lib2::string_to_int(lastText);
    return {first, last};
}

std::vector<std::string> HTMLConv_Base::PageStartLines() {
    if (GetBoolOption(kOptUseXhtml, false))
        return {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
                "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1 plus MathML 2.0//EN\" "
                "\"http://www.w3.org/Math/DTD/mathml2/xhtml-math11-f.dtd\">",
                "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">", "<head>"};
    if (GetOptionW(kOptEquTarget) == kEquMathPlayer)
        return {"<html xmlns:m=\"http://www.w3.org/1998/Math/MathML\">",
                "<head>",
                "<OBJECT",
                "   ID=MathPlayer",
                "   CLASSID=\"clsid:32F66A20-7614-11D4-BD11-00104BD3F987\"",
                ">",
                "</OBJECT>",
                "<?IMPORT NAMESPACE=\"m\" IMPLEMENTATION=\"#MathPlayer\" ?>"};
    return {"<html>", "<head>"};
}

bool HTMLConv_Base::DoConvert() {
    file->ReleaseAlgorithmContexts();
    xhtml.error_log = errlog;
    xhtml.honour_default_font = false;
    xhtml.numeric_symbol_chars = false;
    SetDefaultOptions();
    XMLPlatformInit();
    // The page and the files beside it are kept together: none takes its name before all of
    // them are on the disk.
    WholeFileBatch kept;
    for (const std::wstring& folder : {OutputFolder(), GetOptionW(kOptImgDir)})
        if (std::string native; !folder.empty() && WideToUTF8(folder, native) == noErr) kept.Cover(native);
    // The document goes to a private file and replaces the output only once it is whole: a
    // failure, an exception or a cancel leaves the old output (or none) and nothing beside it.
    DraftFile draft;
    if (!draft.ok()) return false;
    try {
        out.open(draft.path(), q_lib2::q_stream::access_read_write, q_lib2::q_stream::create_always);
    } catch (const q_lib2::q_io_cannotopenfile& e) {
        error_number = e.error();
        return false;
    }
    bool result = false;
    const unsigned pictureFailures = images.exporter != nullptr ? images.exporter->WriteFailures() : 0;
    try {
        result = WriteDocument();
    } catch (...) {
        out.close();
        file->ReleaseAlgorithmContexts();
        throw;
    }
    // A close that fails may have lost bytes the system still held.
    const OSErr closed = out.close();
    file->ReleaseAlgorithmContexts();
    if (!result) return false;
    // A page whose picture the disk did not take is no whole output either.
    const bool picturesWritten = images.exporter == nullptr || images.exporter->WriteFailures() == pictureFailures;
    auto unwritten = [&] {
        std::wstring path;
        output.GetPOSIXPath(path);
        error_message =
            q_lib2::narrow(EndWithFileErrorCause(L"The export file " + path + L" could not be written", error_number));
        return false;
    };
    if (closed != noErr) error_number = ErrnoFromOSErr(closed);
    else if (!picturesWritten) error_number = ErrnoFromOSErr(images.exporter->LastWriteFailure());
    else error_number = q6::replace_file_safely(draft.path(), output);
    if (error_number != 0 || closed != noErr || !picturesWritten) return unwritten();
    if (!CommitBesideOutput()) return false;
    if ((error_number = kept.Commit()) != 0) return unwritten();
    if (page_folders != nullptr) {
        // Later pages of the run find what this one refers to.
        std::string folder;
        if (WideToUTF8(OutputFolder(), folder) == noErr) page_folders->Written(folder, q_lib2::q_path(output).name());
    }
    return true;
}

bool HTMLConv_Base::WriteDocument() { return WriteRecords(); }

void HTMLConv_Base::PrepareXhtmlWriter() {
    images.file_names.clear();
    xhtml.picture_export = &images;
    const std::wstring equations = q_lib2::to_lower(GetOptionW(kOptEquTarget));
    const std::pair<const wchar_t*, int> modes[] = {
        {kEquImages, 0}, {kEquNativeMathMl, 1}, {kEquMathPlayer, 2}, {kEquWebEq, 3}};
    for (const auto& [name, mode] : modes) {
        if (equations != name) continue;
        xhtml.equation_mode = mode;
        xhtml.mathml_prefix = mode == 2 ? "m" : "";
    }
    xhtml.xhtml_styles = GetBoolOption(kOptUseXhtml, false);
    image_folder = CFSObject();
    image_folder.SetPOSIXPath(GetOptionW(kOptImgDir));
    const std::wstring variables = q_lib2::to_lower(GetOptionW(kOptVariables));
    if (variables == kVarDynamic || variables == kVarValueList) xhtml.static_variables = false;
    if (variables == kVarStatic || variables == kVarMultiStatic) xhtml.static_variables = true;
}

void HTMLConv_Base::SetLogParameter(const std::string& name, const std::string& value) {
    if (!errlog) return;
    // A fresh value: a saved context may share the old one.
    CountedPtr<std::string> text;
    *text = value;
    errlog->parameters[name] = text;
}

std::string HTMLConv_Base::ConvertXhtml(const std::string& rtf) {
    xhtml.parse(rtf, true);  // empties the output, begins anew and moves pending text out first
    xhtml.flush_text();
    return xhtml.output;
}

void HTMLConv_Base::SetupPictures(char kind, int64_t number) {
    images.setup(image_folder, PictureUrl(), GetOption(kOptImgPrefix) + kind + std::to_string(number),
                 GetOption(kOptImgType));
}

void HTMLConv_Base::ExportPictures(char kind, int64_t number, q_lib2::q_res_resolver& record) {
    SetupPictures(kind, number);
    images.export_pictures(&record);
}

void HTMLConv_Base::PutPage(q_lib2::q_stream& stream, const std::string& text) {
    stream.write_text(PageText(text, pageXhtml));
}

std::string HTMLConv_Base::ReferenceXhtml(uint32_t index) {
    q6::qf6_Reference& reference = file->GetReference(index);
    reference.GetAlgorithmContext(errlog, true, std::string());
    ExportPictures('r', index, reference);
    SetLogParameter("recfield", "block");
    return ConvertXhtml(reference.body.GetText());
}

std::string HTMLConv_Base::ReferenceLabel(uint32_t index, bool withCaption) {
    std::string label = ReferenceXhtml(index);
    label += "\n";
    label += kReferenceHeadingTag;
    if (withCaption) label += "Reference: ";
    label += q_parse::xml_escape(file->GetReference(index).description, false, true);
    label += "</div>\n";
    return label;
}

bool HTMLConv_Base::WriteSingleReference(int32_t index) {
    if (index <= 0) return true;
    if (progress) progress->set_total(1);
    std::string label;
    {
        LogContext context(errlog);
        const uint32_t r = static_cast<uint32_t>(index);
        if (progress) progress->report(1, "Converting reference " + q_lib2::narrow(file->GetReference(r).description));
        SetLogParameter("rectype", "ref");
        SetLogParameter("record", q_lib2::int_to_string(index));
        label = ReferenceLabel(r, false);
    }
    WriteRecord(0, label);
    return true;
}

bool HTMLConv_Base::WriteRecords() {
    error_message.clear();
    std::string label;
    LogContext loopContext(errlog);
    PrepareXhtmlWriter();

    const std::string singleRef = GetOption(kOptSingleRef);
    if (!singleRef.empty()) return WriteSingleReference(q_lib2::string_to_int(singleRef));

    const auto [first, last] = ItemRange();
    if (progress) progress->set_total(static_cast<int32_t>(last - first + 1));
    if (first > last) return true;

    int32_t counter = 1;
    for (int64_t p = first; p <= last; ++p, ++counter) {
        // Positions below 1 name no item; the order's bounds check reports them.
        SetupPictures('i', p);
        const q6::FileStructureEntry entry = file->GetItem(p < 0 ? 0 : static_cast<uint32_t>(p));
        SetLogParameter("item", std::to_string(p));
        SetLogParameter("record", q_lib2::int_to_string(entry.index));
        label.clear();
        if (progress && progress->is_cancelled()) {
            progress->clear_cancel();
            return false;
        }
        if (entry.kind == q6::qf6_File::kItemQuestion) {
            const uint32_t q = static_cast<uint32_t>(entry.index);
            q6::qf6_Question& question = file->GetQuestion(q);
            const int32_t r = question.referenceIndex;
            if (r > 0) {
                LogContext referenceContext(errlog);
                if (progress)
                    progress->report(counter, "Converting reference " +
                                                  q_lib2::narrow(file->GetReference(static_cast<uint32_t>(r)).description));
                SetLogParameter("rectype", "ref");
                SetLogParameter("record", q_lib2::int_to_string(r));
                label += ReferenceLabel(static_cast<uint32_t>(r), true);
            }
            if (progress) progress->report(counter, "Converting question #" + q_lib2::narrow(question.numberLabel));
            SetLogParameter("rectype", "item-ques");
            ExportPictures('q', q, question);
            WriteRecord(q, label);
        } else if (entry.kind == q6::qf6_File::kItemInstruction) {
            SetLogParameter("rectype", "item-inst");
            if (progress) progress->report(counter, "Converting instruction #" + q_lib2::int_to_string(entry.index));
            ExportPictures('i', entry.index, file->GetInstruction(static_cast<uint32_t>(entry.index)));
            WriteInstruction(static_cast<uint32_t>(entry.index));
        }
        // A reference standing in the order by itself is written with its questions only.
    }
    return true;
}

bool HTMLConv_Base::WriteRecord(uint32_t index, const std::string& label) {
    out.write_text(label);
    out.write_text("<br />");
    q6::qf6_Question& question = file->GetQuestion(index);
    question.GetAlgorithmContext(errlog, true, std::string());
    const int32_t n = question.body.GetChoiceCount();
    for (int32_t e = 0; e <= n; ++e) {
        SetLogParameter("recfield", "block-" + q_lib2::int_to_string(e));
        out.write_text(ConvertXhtml(question.GetChoice(static_cast<uint32_t>(e)).GetText()));
        out.write_text("<br /><br />");
    }
    SetLogParameter("recfield", "");
    return true;
}

bool HTMLConv_Base::WriteInstruction(uint32_t index) {
    q6::qf6_Instruction& instruction = file->GetInstruction(index);
    instruction.GetAlgorithmContext(errlog, true, std::string());
    SetLogParameter("recfield", "block");
    out.write_text(ConvertXhtml(instruction.body.GetText()));
    out.write_text("<br /><br />");
    SetLogParameter("recfield", "");
    return true;
}

}  // namespace qrv_conv
