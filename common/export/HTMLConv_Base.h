// Base of every converter class: the conversion frame, the default options, the record loop
// shared by all targets and the text helpers every exporter needs about a question.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/core/q_stream.h"
#include "common/export/Conv_Base.h"
#include "common/textconv/rtf_image_export.h"
#include "common/textconv/rtf_to_xhtml.h"
#include "common/files/CFSObject.h"

namespace q6 {
class qf6_Question;
}

namespace qrv_conv {

class PageFolderIndex;

class HTMLConv_Base : public Conv_Base {
public:
    HTMLConv_Base() = default;
    ~HTMLConv_Base() override = default;

    // The record loop: walks the item order from "first_item" to "last_item" and hands each
    // question (with the XHTML of its reference as label) and instruction to the writers.
    // True when it ran to its end, false when the user cancelled.
    bool WriteRecords();

    // "variables" is exactly "dynamic"; "qti_content" is exactly "qti_content_assessment".
    bool IsDynamicVariables();
    bool IsAssessmentContent();

    // Text helpers; none of them writes to the output.
    std::string EscapeXmlW(const std::wstring& text);
    std::string EscapeXml(const std::string& text, bool viaWide);
    std::string GetAnswerXhtml(q6::qf6_Question& question);
    std::string GetFieldsXhtml(q6::qf6_Question& question);
    std::string GetRecordFieldsXhtml(uint32_t index);
    std::wstring GetTopic(q6::qf6_Question& question);
    static std::wstring GetFirstLine(const std::wstring& text);
    // Percent-encodes the characters that would change a relative URL's meaning.
    static std::string EncodeUrlSegment(const std::string& text);
    // The same for a wide name; every character beyond ASCII is percent-encoded as its UTF-8
    // bytes, never composed nor placed in an 8-bit set, so the URL names the file by the very
    // bytes the file system holds.
    static std::string EncodeUrlSegment(const std::wstring& text);
    std::wstring GetQuestionTitle(q6::qf6_Question& question);
    // The question's text as plain text, variables as the option "variables" says, cut to the
    // length a title is made from.
    std::wstring GetQuestionPlainText(q6::qf6_Question& question);

    // Turns one piece of question RTF at a time into XHTML; its output holds the last piece.
    q_parse::rtf_to_xhtml xhtml;
    // Writes the pictures of the current record into image_folder; its picture writer is
    // attached by whoever runs the conversion (none: pictures are dropped).
    q_parse::rtf_image_export images;
    // What the pages of the export run refer to, for choosing this page's picture folder; set
    // by whoever runs the conversion (none: the pages beside the output are read for this page).
    PageFolderIndex* page_folders = nullptr;
    // The output stream, open only while DoConvert runs.
    q_lib2::q_stream out;
    // Folder the pictures of the records go into ("imgdir"), set with the XHTML writer.
    CFSObject image_folder;

protected:
    bool DoConvert() final;
    void SetDefaultOptions() override;
    virtual bool WriteDocument();
    // Puts files written beside the output in place, right after the output itself; false with
    // error_message set when one could not be.
    virtual bool CommitBesideOutput() { return true; }
    virtual void SetDefaultResourceOptions();
    virtual void PrepareXhtmlWriter();
    virtual bool WriteRecord(uint32_t index, const std::string& label);
    virtual bool WriteInstruction(uint32_t index);

    // The item positions from "first_item" to "last_item", as the record loop takes them.
    std::pair<int64_t, int64_t> ItemRange();
    // A page's lines up to and with "<head>": XHTML 1.1 plus MathML when "use_xhtml" is set,
    // else the MathPlayer head for "equ_target" exactly "mathplayer", else plain HTML.
    std::vector<std::string> PageStartLines();
    // The picture folder's name taken from the output's name: at most 25 characters and "_files".
    std::wstring DefaultImageFolderName();
    // That name, or with a number after it where a page of another name beside the output, or
    // in "destdir", refers to a folder of that name: one page's pictures never go into, or
    // replace, another page's folder.
    std::wstring OwnImageFolderName();
    // The folder the output lies in, as a POSIX path; empty when it has none.
    std::wstring OutputFolder();
    // Sets "imgdir" to the folder of that name beside the output.
    void SetDefaultImageDir(const std::wstring& name);
    // "imgurl" as the converter's 8-bit XHTML holds it: a character Windows-1252 holds is its
    // byte, any other a numeric character reference, so the reader of the output gets the
    // folder's name as written (a '?' would name another folder). escaped: for an XML
    // attribute, every character beyond ASCII a reference to its code point.
    std::string PictureUrl(bool escaped = false);
    std::string PictureUrl(const std::wstring& url, bool escaped);

    // The XHTML of one piece of question RTF.
    std::string ConvertXhtml(const std::string& rtf);
    // Writes one line of an HTML page as PageText makes it, in the XHTML form when pageXhtml
    // is set.
    void PutPage(q_lib2::q_stream& stream, const std::string& text);
    bool pageXhtml = false;
    // The XHTML of a reference's text with its variables' values, its pictures written into
    // image_folder and named by it.
    std::string ReferenceXhtml(uint32_t index);
    // Sets an error-log context parameter; nothing without an error log.
    void SetLogParameter(const std::string& name, const std::string& value);

private:
    bool WriteSingleReference(int32_t index);
    // Sets the picture export up for one record ("imgprefix", the kind letter and the number)
    // and writes the record's picture resources.
    void SetupPictures(char kind, int64_t number);
    void ExportPictures(char kind, int64_t number, q_lib2::q_res_resolver& record);
    // The reference's XHTML, a line end and its heading div; "Reference: " before the name when
    // withCaption is set.
    std::string ReferenceLabel(uint32_t index, bool withCaption);
    void SetDefault(const char* key, const wchar_t* value);
};

}  // namespace qrv_conv
