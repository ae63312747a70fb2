/*
 * Lays an exam out for RTF through an exam printer, writes the page view's styled text into a
 * string, and then writes that string to the file in one pass. Cancellation, layout errors and
 * running out of memory return before the file is touched.
 */
#include "desktop/printing/ExamRTFSave.h"

#include <memory>
#include <new>

#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/RTFWriter.h"
#include "desktop/styledtext/TableRTFHooks.h"
#include "platform/base/MacErrors.h"
#include "platform/base/WholeFile.h"

namespace {

class StringOutput : public styledtext::RTFOutputStream {
public:
    // The RTF text collects in memory, so nothing reaches the disk until the whole text exists.
    void Write(const void* bytes, SInt32 length) override { text.append(static_cast<const char*>(bytes), size_t(length)); }
    std::string text;
};

}  // namespace

OSErr SaveExamAsRTF(q6::qf6_File& file, const std::wstring& title, const std::string& path)
{
    // The Rect order is top, left, bottom, right, so the height comes before the width.
    const Rect page{0, 0, kRTFPageHeight, kRTFPageWidth};
    std::string rtf;
    try {
        CExamPrinter printer(&file, title, page, CExamPrinter::kExamTargetRTF, "", 1, false, 0, true);
        const SInt32 result = printer.Run();
        CPrintHost& host = CPrintHost::Current();
        if (host.GetCancelFlag()) {
            host.SetCancelFlag(false);
            return userCanceledErr;
        }
        if (result != 0)
            return result == CExamPrinter::kNoTextArea ? paramErr : OSErr(result);
        CWasteView* view = printer.GetPageView();
        styledtext::TableRTFHooks hooks(view);
        StringOutput out;
        styledtext::RTFWriter(0, view->GetTextLength(), *view->GetEngine(), &hooks).Write(out);
        rtf = std::move(out.text);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }

    // Every byte and the flush checked: on a full disk the earlier file stays whole.
    WholeFileWriter target;
    // Each step runs only if the one before succeeded, and the first errno is turned into an
    // OSErr.
    int error = target.BeginOverChosen(path);
    if (error == 0) error = target.Write(rtf.data(), rtf.size());
    if (error == 0) error = target.Commit();
    return OSErrFromErrno(error);
}
