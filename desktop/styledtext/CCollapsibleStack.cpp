/*
 * Implements the collapsible section stack. A triangle control flips between 0 and 1 and shows
 * that value as its arrow. Each section stores its trigger ID and its collapsed and expanded
 * heights. When the stack finishes creating, it checks its subpanes, listens to each section's
 * triangle, collapses every section and pulls the later ones up. From then on, a message equal to
 * a section's trigger ID toggles that section and shifts the sections below it. The display-only
 * text view turns its input hooks into no-ops.
 */
#include "desktop/styledtext/CCollapsibleStack.h"

#include "desktop/styledtext/CMasterTable.h"

#include "platform/gui/LStream.h"

#include <QToolButton>

// --- LDisclosureTriangle

LDisclosureTriangle::LDisclosureTriangle(const SPaneInfo& info, MessageT valueMessage)
    : LControl(info, valueMessage, 0, 0, 1)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    SetWidget(button);
    // Sets the arrow for the starting value, 0, so a right arrow shows.
    ShowValue();
    // Real clicks go through SimulateHotSpotClick, the same path tests and code use.
    QObject::connect(button, &QToolButton::clicked, [this] { SimulateHotSpotClick(); });
}

// Stream fields: the pane info, then one int, the value message.
LDisclosureTriangle::LDisclosureTriangle(LStream* stream)
    : LDisclosureTriangle(stream->GetPaneInfo(), stream->ReadInt())
{
}

// Any non-zero value goes to 0 and 0 goes to 1.
void LDisclosureTriangle::SimulateHotSpotClick(SInt16) { SetValue(mValue == 0 ? 1 : 0); }

void LDisclosureTriangle::ShowValue()
{
    // Does nothing while no widget is set. Down arrow for a non-zero (open) value.
    if (auto* button = static_cast<QToolButton*>(GetWidget()))
        button->setArrowType(mValue ? Qt::DownArrow : Qt::RightArrow);
}

// --- CSTSubView

CSTSubView::CSTSubView(const SPaneInfo& info, SInt16 triggerID, SInt32 collapsedHeight)
    : LView(info), mTriggerID(triggerID), mCollapsedHeight(collapsedHeight), mExpandedHeight(info.height)
{
}

CSTSubView::CSTSubView(LStream* stream) : LView(stream)
{
    // Stream fields after the view's: a 16-bit trigger ID, then an int collapsed height. The
    // expanded height is the frame height the view just read.
    SInt16 trigger = 0;
    *stream >> trigger;
    mTriggerID = trigger;
    mCollapsedHeight = stream->ReadInt();
    mExpandedHeight = mFrameSize.height;
}

// --- CSTHierView

CSTHierView::CSTHierView(const SPaneInfo& info) : LView(info), mImageHeight(info.height) {}

CSTHierView::CSTHierView(LStream* stream) : LView(stream), mImageHeight(stream->GetPaneInfo().height) {}

void CSTHierView::ResizeImageBy(SInt32 dh)
{
    mImageHeight += dh;
    Refresh();
}

// Trace with sections 100, 80 and 60 high, collapsing to 20. Section 0 shrinks by 80 and moves the
// later two up 80. Section 1 shrinks by 60 and moves the last up 60. total is 3 × 20 = 60, so a
// 240-high image reports 300.
void CSTHierView::FinishCreateSelf()
{
    const std::vector<LPane*> panes = GetSubPanes();
    SInt32 total = 0;
    for (size_t i = 0; i < panes.size(); ++i) {
        auto* section = dynamic_cast<CSTSubView*>(panes[i]);
        // Every subpane must be a section, or creation fails with err_NilPointer.
        if (section == nullptr)
            Throw_(err_NilPointer, "A part of a section stack is not a section.");
        // The triangle is looked up inside the section by the trigger ID used as a pane ID. For
        // its click to toggle this section, its value message must equal that same ID, since
        // ListenToMessage matches on it.
        auto* triangle = dynamic_cast<LDisclosureTriangle*>(section->FindPaneByID(section->GetTriggerID()));
        if (triangle == nullptr)
            Throw_(err_NilPointer,
                   "A section lacks its disclosure triangle " + std::to_string(section->GetTriggerID()) + ".");
        triangle->AddListener(this);

        SDimension16 size;
        section->GetFrameSize(size);
        // Reads the height from the frame again, so a frame resized after construction is what
        // reopening restores.
        section->SetExpandedHeight(size.height);
        section->ResizeFrameTo(size.width, SInt16(section->GetCollapsedHeight()), true);
        section->SetCollapsed(true);
        // collapsed − expanded is negative, for example 20 − 100 = −80.
        for (size_t j = i + 1; j < panes.size(); ++j)
            panes[j]->MoveBy(0, section->GetCollapsedHeight() - section->GetExpandedHeight(), true);
        total += section->GetCollapsedHeight();
    }
    ResizeImageBy(total);
}

// Toggles only the first section whose trigger ID equals the message; any other message changes
// nothing. Opening adds the expanded height to the image and closing subtracts it. The sections
// below move by expanded − collapsed, for example +80 when opening a 100-high section that
// collapses to 20.
void CSTHierView::ListenToMessage(MessageT message, void*)
{
    const std::vector<LPane*> panes = GetSubPanes();
    for (size_t i = 0; i < panes.size(); ++i) {
        auto* section = dynamic_cast<CSTSubView*>(panes[i]);
        if (section == nullptr || section->GetTriggerID() != message)
            continue;
        const SInt32 expanded = section->GetExpandedHeight(), collapsed = section->GetCollapsedHeight();
        SDimension16 size;
        section->GetFrameSize(size);
        const bool opening = section->IsCollapsed();
        section->ResizeFrameTo(size.width, SInt16(opening ? expanded : collapsed), true);
        section->SetCollapsed(!opening);
        ResizeImageBy(opening ? expanded : -expanded);
        const SInt32 shift = opening ? expanded - collapsed : collapsed - expanded;
        for (size_t j = i + 1; j < panes.size(); ++j)
            panes[j]->MoveBy(0, shift, true);
        return;
    }
}

// --- STWasteMod

STWasteMod::STWasteMod(const Rect* frame, const StyleState* style, LView* superView, LCommander* superCommander)
    : CWasteView(false, false, frame, style, superView, superCommander)
{
}

STWasteMod::STWasteMod(LStream* stream) : CWasteView(stream) {}

// Clicks, cursor tracking and idle time are ignored, so the text and selection never change from
// input.
void STWasteMod::ClickSelf(const QPointF&, UInt16, int, Boolean) {}

void STWasteMod::AdjustMouseSelf(const QPointF&) {}

void STWasteMod::SpendTime(const EventRecord&) {}

// Reports every key as handled while changing nothing.
Boolean STWasteMod::HandleKeyPress(char16_t, UInt16) { return true; }

// Becoming or leaving the target does nothing here; the display-only test expects the text engine
// to stay inactive.
void STWasteMod::BeTarget() {}

void STWasteMod::DontBeTarget() {}

// Lets window descriptions create these panes by their class IDs.
void RegisterStyledTextClasses()
{
    URegistrar::RegisterClass_<CWasteView>(CWasteView::class_ID);
    URegistrar::RegisterClass_<STWasteMod>(STWasteMod::class_ID);
    URegistrar::RegisterClass_<CSTHierView>(CSTHierView::class_ID);
    URegistrar::RegisterClass_<CSTSubView>(CSTSubView::class_ID);
    URegistrar::RegisterClass_<LDisclosureTriangle>(LDisclosureTriangle::class_ID);
    URegistrar::RegisterClass_<CMasterTable>(CMasterTable::class_ID);
}
