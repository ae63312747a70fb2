// The styled-text view's text in and out as RTF, and its links to the controls around it.
#include "desktop/styledtext/CWasteView.h"

#include "desktop/styledtext/EmbeddedObjects.h"
#include "desktop/styledtext/RTFParser.h"
#include "desktop/styledtext/RTFWriter.h"
#include "desktop/styledtext/TableRTFHooks.h"
#include "platform/gui/LStream.h"
#include "platform/base/MacMemory.h"


#include <algorithm>

using namespace textengine;

// Each call makes new hooks bound to this view, owned by the caller for one parse or one write.
std::unique_ptr<styledtext::RTFObjectHooks> CWasteView::MakeRTFHooks()
{
    // Tables, and through them pictures, equations and foreign objects.
    return std::make_unique<styledtext::TableRTFHooks>(this);
}

// --- RTF

void CWasteView::InsertRTF(const std::string& rtf, UInt32 length)
{
    // A length past the string's end reads just the string.
    InsertRTFBytes(rtf.data(), SInt32(std::min<size_t>(length, rtf.size())));
}

void CWasteView::InsertRTFFromHandle(Handle rtf, UInt32 length)
{
    ThrowIfNil_(rtf, "The RTF to insert is missing.");
    const Size size = GetHandleSize(rtf);
    // The saved state is restored on both the normal and the exception path, so a handle that came
    // in unlocked leaves unlocked.
    const SInt8 state = HGetState(rtf);
    HLock(rtf);
    try {
        InsertRTFBytes(*rtf, SInt32(std::min<Size>(Size(length), size)));
    } catch (...) {
        HSetState(rtf, state);
        throw;
    }
    HSetState(rtf, state);
}

void CWasteView::InsertRTFBytes(const char* bytes, SInt32 length)
{
    // The tests expect the redraw and recalculation switches back as they were even when parsing
    // throws.
    WithSwitchesOff(true, [&] {
        SInt32 start, end;
        mWasteRef->GetSelection(start, end);
        {
            // The hooks are declared before the parser, which holds a raw pointer to them, so they
            // outlive it.
            const std::unique_ptr<styledtext::RTFObjectHooks> hooks = MakeRTFHooks();
            styledtext::RTFParser parser(*mWasteRef, hooks.get());
            styledtext::RTFInputFromHand in(bytes, length);
            parser.Parse(in);
            parser.Finish();
        }
        SInt32 newStart, newEnd;
        mWasteRef->GetSelection(newStart, newEnd);
        // The old selection start and the selection end after parsing bound the inserted text.
        ReplaceUnknownFonts(start, newEnd);
        AdjustImageToText();
        SetModified(true, false);
    });
}

std::string CWasteView::GetRTF(SInt32 start, SInt32 end)
{
    // Values of -2 or less become 0; -1 is kept, and the tests show -1, -1 writing the selection.
    if (start <= -2)
        start = 0;
    if (end <= -2)
        end = 0;
    end = std::min(end, GetTextLength());
    const std::unique_ptr<styledtext::RTFObjectHooks> hooks = MakeRTFHooks();
    std::string out;
    styledtext::RTFWriter(start, end, *mWasteRef, hooks.get()).Write(out);
    return out;
}

// --- Links to the controls around the view

void CWasteView::LinkToBroadcasters(LView* container, ResIDT listID)
{
    ThrowIfNil_(container, "The view has no container to listen to.");
    for (PaneIDT id : UReanimator::ReadPaneList(listID))
        if (auto* broadcaster = dynamic_cast<LBroadcaster*>(container->FindPaneByID(id)))
            broadcaster->AddListener(this);
    // Listening stays off until turned on; pane IDs that are missing or not broadcasters are
    // skipped.
    StopListening();
}
