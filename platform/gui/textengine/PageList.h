// A text cut into pages for printing: each page holds whole lines whose heights fit the page;
// a line taller than a page stands alone on one.
#pragma once

#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/TextEngine.h"

#include <memory>
#include <vector>

class QPainter;

namespace textengine {

class PageList {
public:
    // Lays the text out at the rectangle's width and cuts it into pages of its height; -50 for an
    // empty rectangle or no engine.
    static OSErr New(const LongRect& rect, TextEngine* engine, std::unique_ptr<PageList>& list);

    SInt32 CountPages() const { return SInt32(mPages.size()); }
    // The height of a page's lines; -1 for a bad index.
    SInt32 PageHeight(SInt32 index) const;
    // Draws a page's lines at the rectangle; -50 for a bad index or a rectangle of another width.
    OSErr DrawPageOf(SInt32 index, QPainter& painter, const LongRect& rect) const;

private:
    struct Page {
        SInt32 firstLine, lastLine;  // inclusive
        SInt32 top, height;
    };
    PageList(TextEngine* engine, SInt32 width) : mEngine(engine), mWidth(width) {}

    TextEngine* mEngine;
    SInt32 mWidth;
    std::vector<Page> mPages;
};

}  // namespace textengine
