/*
 * Cuts a text engine's laid-out lines into pages and draws them one page at a time. New sets the
 * engine's destination width to the page rectangle's width and recalculates, so lines wrap at the
 * page width. It then groups whole lines greedily into pages, recording each page's first and last
 * line and the top of its first line. DrawPageOf hands only that page's line range to the engine,
 * shifted so the page's top lands on the rectangle's top. The pages hold line indices and tops
 * from the layout made in New, so they describe the text as it was laid out then.
 */
#include "platform/gui/textengine/PageList.h"

#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/TextLayout.h"

#include <QPainter>

namespace textengine {

OSErr PageList::New(const LongRect& rect, TextEngine* engine, std::unique_ptr<PageList>& list)
{
    // The output is cleared before any check, so a failing call leaves the caller with no list
    // (the tests expect an empty pointer after a paramErr).
    list.reset();
    if (!engine || rect.IsEmpty())
        return paramErr;
    LongRect dest = engine->GetDestRect();
    // Only the right edge moves; the destination keeps its left, top and bottom, and the text
    // reflows to the page width on the recalculation below.
    dest.right = dest.left + rect.Width();
    engine->SetDestRect(dest);
    engine->Recalc();
    std::unique_ptr<PageList> pages(new PageList(engine, rect.Width()));
    const auto& lines = engine->Lines();
    const SInt32 pageHeight = rect.Height();
    // Each page takes the next line unconditionally, then adds lines while the sum stays within
    // the page height. With 15-point lines and a 100-point page: 15, 30, … 90 after six lines; a
    // seventh would make 105, so it starts the next page.
    for (size_t i = 0; i < lines.size();) {
        // The page's top is its first line's top in the layout; DrawPageOf subtracts it to bring
        // that line to the rectangle's top.
        Page page{SInt32(i), SInt32(i), lines[i].top, lines[i].height};
        // A line taller than the page gets the page to itself.
        for (++i; i < lines.size() && page.height + lines[i].height <= pageHeight; ++i) {
            page.height += lines[i].height;
            page.lastLine = SInt32(i);
        }
        pages->mPages.push_back(page);
    }
    list = std::move(pages);
    return noErr;
}

SInt32 PageList::PageHeight(SInt32 index) const
{
    if (index < 0 || index >= CountPages())
        return -1;
    return mPages[size_t(index)].height;
}

OSErr PageList::DrawPageOf(SInt32 index, QPainter& painter, const LongRect& rect) const
{
    if (index < 0 || index >= CountPages() || rect.Width() != mWidth)
        return paramErr;
    // The origin passed below is rect.top - page.top, so a page whose first line sits at 650 in
    // the layout, drawn at top 72, starts drawing at 72 - 650 = -578.
    const Page& page = mPages[size_t(index)];
    painter.save();
    // IntersectClip keeps any clip the caller already set and narrows it to the page rectangle.
    painter.setClipRect(QRectF(rect.left, rect.top, rect.Width(), rect.Height()), Qt::IntersectClip);
    // Only the page's lines are drawn: a clip alone would leave the others' text in a PDF.
    mEngine->DrawLines(painter, QPointF(rect.left, rect.top - page.top), page.firstLine, page.lastLine);
    painter.restore();
    return noErr;
}

}  // namespace textengine
