/*
 * Edits a picture object's scale, vertical alignment and vertical offset. The PictureSizeText
 * helpers format inches and percents and read numbers back leniently. PictureSizeDialog takes the
 * object's size in twips, its scale in percent and its offset in Fixed points. It shows them in
 * inches (or as a percent), keeps each field and its little arrows in step, and on OK turns the
 * fields back into scale, alignment and offset. DoPictureSizeDialog builds the dialog and calls
 * Open before selecting it. It then feeds each message to Handle until Cancel or OK.
 */
#include "desktop/app/PictureSizeDialog.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "desktop/app/DialogMessages.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LLittleArrows.h"

namespace PictureSizeText {

// Three decimals and an inch mark: 1.5 gives 1.500".
std::string Inches(float inches) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.3f\"", double(inches));
    return std::string(text).substr(0, 254);
}

// No decimals: 50.4 gives 50%.
std::string Percent(float percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.0f%%", double(percent));
    return std::string(text).substr(0, 254);
}

// Reads only the leading number and ignores what follows. Spaces, tabs and one sign come first,
// then digits with an optional fraction, so "  2.5\"" reads 2.5 and "abc" reads 0.
float Read(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // A text without a digit, such as "-" or ".", reads 0.
    if (digits == 0) return 0;
    bool ok = false;
    // The C locale always takes a dot as the decimal point, whatever the user's locale. Values are
    // clamped to ±1e30.
    double value = QLocale::c().toDouble(QString::fromLatin1(text.data() + start, qsizetype(i - start)), &ok);
    return ok && std::isfinite(value) ? float(std::clamp(value, -1e30, 1e30)) : 0.0f;
}

// Adds a half and truncates, so 2.5 gives 3 and 2.4 gives 2. NaN fails r == r and gives 0, and
// results are clamped to the SInt32 range.
SInt32 Round(double x) {
    double r = std::trunc(x + 0.5);
    if (!(r == r)) return 0;
    return SInt32(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace PictureSizeText

namespace {

using namespace PictureSizeText;

// Scale values are SInt16, so rounded percents are clamped to that range.
SInt16 ClampShort(SInt32 value) { return SInt16(std::clamp<SInt32>(value, -32768, 32767)); }

class PictureSizeDialog {
public:
    PictureSizeDialog(LDialogBox* dialog, styledtext::CExamWEObject& object) : mObject(object) {
        mName = FindPaneByID_<LPane>(dialog, kPictureName);
        mNaturalWidth = FindPaneByID_<LPane>(dialog, kPictureNaturalWidth);
        mNaturalHeight = FindPaneByID_<LPane>(dialog, kPictureNaturalHeight);
        mWidth = FindPaneByID_<LEditText>(dialog, kPictureWidth);
        mHeight = FindPaneByID_<LEditText>(dialog, kPictureHeight);
        mWidthArrows = FindPaneByID_<LLittleArrows>(dialog, kPictureWidthArrows);
        mHeightArrows = FindPaneByID_<LLittleArrows>(dialog, kPictureHeightArrows);
        mKeep = FindPaneByID_<LCheckBox>(dialog, kPictureKeepProportions);
        mPercent = FindPaneByID_<LCheckBox>(dialog, kPicturePercent);
        mTop = FindPaneByID_<LRadioButton>(dialog, kPictureAlignTop);
        mCentred = FindPaneByID_<LRadioButton>(dialog, kPictureAlignCentred);
        mBaseline = FindPaneByID_<LRadioButton>(dialog, kPictureAlignBaseline);
        mOffset = FindPaneByID_<LEditText>(dialog, kPictureOffset);
        mOffsetArrows = FindPaneByID_<LLittleArrows>(dialog, kPictureOffsetArrows);
    }

    void Open() {
        mName->SetDescriptorText(QString::fromLatin1(mObject.GetTypeName().c_str()));
        // The object's size comes as height first, then width.
        mObject.GetSize(mTwipsHeight, mTwipsWidth);
        // There are 20 twips to a point and 72 points to an inch: 2880 twips gives 2 inches.
        mWn = float(mTwipsWidth) / 20 / 72;
        mHn = float(mTwipsHeight) / 20 / 72;
        Show(mNaturalWidth, Inches(mWn));
        Show(mNaturalHeight, Inches(mHn));
        mObject.GetScale(mScale);
        mAlignment = mObject.GetAlignment();
        mOldOffset = mObject.GetVerticalOffset();
        // The shown size is the natural size times the scale: 2 inches at scale 150 shows 3.000".
        const float w = mWn * float(mScale.h) / 100, h = mHn * float(mScale.v) / 100;
        Show(mWidth, Inches(w));
        Show(mHeight, Inches(h));
        // In inch mode the arrows count tenths of an inch, so 1000 allows 100 inches; in percent
        // mode they count whole percents.
        for (LLittleArrows* arrows : {mWidthArrows, mHeightArrows, mOffsetArrows}) arrows->SetMaxValue(1000);
        SetArrows(mWidthArrows, Round(double(w) * 10));
        SetArrows(mHeightArrows, Round(double(h) * 10));
        SetBox(mKeep, 1);
        SetBox(mPercent, 0);
        // Through the radio group, which turns the others off.
        if (mAlignment == styledtext::kAlignCentred) mCentred->SetValue(1);
        if (mAlignment == styledtext::kAlignTop) mTop->SetValue(1);
        if (mAlignment == styledtext::kAlignBaseline) mBaseline->SetValue(1);
        // The offset is Fixed points, with 65536 to a point: 2359296 is 36 points, which is 0.5
        // inch.
        const float o = float(mOldOffset) / 65536 / 72;
        Show(mOffset, Inches(o));
        SetArrows(mOffsetArrows, Round(double(o) * 10));
        // The natural sizes are rounded to the three decimals shown, so percent conversions divide
        // by what the user sees.
        mWr = std::round(mWn * 1000) / 1000;
        mHr = std::round(mHn * 1000) / 1000;
    }

    // Answers true when the dialog ends.
    bool Handle(MessageT message, styledtext::PictureSettings& result) {
        switch (message) {
            case kPictureWidthArrows: ArrowsMoved(mWidthArrows, mWidth, true); break;
            case kPictureHeightArrows: ArrowsMoved(mHeightArrows, mHeight, false); break;
            case kPictureWidth: SizeTyped(true); break;
            case kPictureHeight: SizeTyped(false); break;
            case kPictureOffsetArrows: Show(mOffset, Inches(float(mOffsetArrows->GetValue()) / 10)); break;
            case kPictureOffset: SetArrows(mOffsetArrows, Round(double(ReadField(mOffset)) * 10)); break;
            case kPicturePercent: ModeSwitched(); break;
            case msg_PictureSizeReset: Reset(); break;
            case msg_Cancel: result.ok = 0; return true;
            case msg_OK: Confirm(result); return true;
            default: break;
        }
        return false;
    }

private:
    bool InPercent() const { return mPercent->GetValue() != 0; }
    // Fields are read with the lenient Read, so a unit mark or stray text after the number does no
    // harm.
    static float ReadField(const LEditText* field) { return Read(field->GetDescriptorText().toStdString()); }
    static void Show(LPane* pane, const std::string& text) { pane->SetDescriptorText(QString::fromLatin1(text.c_str())); }
    // Setting values quietly keeps these updates from coming back as new messages and calling
    // their handlers again.
    static void SetArrows(LLittleArrows* arrows, SInt32 value) {
        StBroadcastingOff quiet(arrows);
        arrows->SetValue(value);
    }
    static void SetBox(LControl* box, SInt32 value) {
        StBroadcastingOff quiet(box);
        box->SetValue(value);
    }
    std::string Size(float value) const { return InPercent() ? Percent(value) : Inches(value); }

    // The arrows hold whole percents or tenths of an inch. SizeTyped then reads the field back, so
    // the other size follows as if it had been typed.
    void ArrowsMoved(LLittleArrows* arrows, LEditText* field, bool width) {
        const float v = float(arrows->GetValue());
        Show(field, Size(InPercent() ? v : v / 10));
        SizeTyped(width);
    }

    // A size was typed (or set by its arrows): its arrows follow, and with proportions kept the
    // other size too.
    void SizeTyped(bool width) {
        LEditText* field = width ? mWidth : mHeight;
        LEditText* other = width ? mHeight : mWidth;
        LLittleArrows* arrows = width ? mWidthArrows : mHeightArrows;
        LLittleArrows* otherArrows = width ? mHeightArrows : mWidthArrows;
        const float f = ReadField(field);
        SetArrows(arrows, InPercent() ? Round(f) : Round(double(f) * 10));
        // With proportions off, only the typed size's own arrows follow.
        if (mKeep->GetValue() == 0) return;
        // In percent mode, keeping proportions gives both sizes the same percent.
        if (InPercent()) {
            Show(other, Percent(f));
            SetArrows(otherArrows, Round(f));
            return;
        }
        const SInt32 from = width ? mTwipsWidth : mTwipsHeight, to = width ? mTwipsHeight : mTwipsWidth;
        // A natural size of 0 on the typed side gives no ratio, so the other size stays.
        if (from == 0) return;  // no proportions to keep
        // For a natural size of 2880 by 1440 twips, typing a width of 3 gives a height of 3 × 1440
        // / 2880 = 1.500".
        const float size = f * float(to) / float(from);
        Show(other, Inches(size));
        SetArrows(otherArrows, Round(double(size) * 10));
    }

    // Runs after the box has changed, so InPercent gives the new mode while the fields still hold
    // the old mode's values.
    void ModeSwitched() {
        const float a = ReadField(mWidth), b = ReadField(mHeight);
        float w, h;
        if (!InPercent()) {
            // 150% of a natural 2 inches gives 3 inches.
            w = mWn * a / 100;
            h = mHn * b / 100;
        } else {
            // A natural size of 0.000 inch has no percent: the object's scale stands.
            w = mWr != 0 ? a / mWr * 100 : float(mScale.h);
            h = mHr != 0 ? b / mHr * 100 : float(mScale.v);
        }
        Show(mWidth, Size(w));
        Show(mHeight, Size(h));
        SetArrows(mWidthArrows, InPercent() ? Round(w) : Round(double(w) * 10));
        SetArrows(mHeightArrows, InPercent() ? Round(h) : Round(double(h) * 10));
    }

    // The sizes return to 100% or the natural size, and the offset returns to zero with baseline
    // alignment. The keep-proportions and percent boxes stay as they are.
    void Reset() {
        if (InPercent()) {
            Show(mWidth, Percent(100));
            Show(mHeight, Percent(100));
            SetArrows(mWidthArrows, 100);
            SetArrows(mHeightArrows, 100);
        } else {
            Show(mWidth, Inches(mWn));
            Show(mHeight, Inches(mHn));
            SetArrows(mWidthArrows, Round(double(mWn) * 10));
            SetArrows(mHeightArrows, Round(double(mHn) * 10));
        }
        mBaseline->SetValue(1);
        Show(mOffset, Inches(0));
        SetArrows(mOffsetArrows, 0);
    }

    void Confirm(styledtext::PictureSettings& result) {
        const float a = ReadField(mWidth), b = ReadField(mHeight);
        styledtext::SizePair scale;
        if (InPercent()) {
            // In percent mode the typed percents become the scale directly, rounded and clamped to
            // SInt16.
            scale.h = ClampShort(Round(a));
            scale.v = ClampShort(Round(b));
        } else {
            // In inch mode the typed size is divided by the rounded natural size: 3.000 over 2.000
            // gives scale 150. A natural size of 0 keeps the old scale.
            scale.h = mWr != 0 ? ClampShort(Round(double(a) / double(mWr) * 100)) : mScale.h;
            scale.v = mHr != 0 ? ClampShort(Round(double(b) / double(mHr) * 100)) : mScale.v;
        }
        const float c = ReadField(mOffset);
        // Inches become Fixed points: 0.5 × 72 × 65536 = 2359296, which is then truncated and
        // clamped to the SInt32 range.
        const float fixed = c * 72 * 65536;
        const textengine::Fixed offset =
            textengine::Fixed(std::clamp(std::trunc(double(fixed)), double(INT32_MIN), double(INT32_MAX)));
        // If no radio button is on, the object's own alignment stays.
        SInt32 alignment = mAlignment;
        if (mTop->GetValue() != 0) alignment = styledtext::kAlignTop;
        if (mCentred->GetValue() != 0) alignment = styledtext::kAlignCentred;
        if (mBaseline->GetValue() != 0) alignment = styledtext::kAlignBaseline;
        result.scale = scale;
        result.offset = offset;
        result.mode = alignment;
        // The scale must match exactly, but an offset within 9436 Fixed units of the old one
        // counts as unchanged.
        const bool same = scale == mScale && std::llabs(SInt64(offset) - SInt64(mOldOffset)) <= 9436 &&
                          alignment == mAlignment;
        // A dialog confirmed without a change answers 0, the same as Cancel.
        result.ok = same ? 0 : 1;
    }

    styledtext::CExamWEObject& mObject;
    LPane* mName;
    LPane* mNaturalWidth;
    LPane* mNaturalHeight;
    LEditText* mWidth;
    LEditText* mHeight;
    LLittleArrows* mWidthArrows;
    LLittleArrows* mHeightArrows;
    LCheckBox* mKeep;
    LCheckBox* mPercent;
    LRadioButton* mTop;
    LRadioButton* mCentred;
    LRadioButton* mBaseline;
    LEditText* mOffset;
    LLittleArrows* mOffsetArrows;
    SInt32 mTwipsWidth = 0, mTwipsHeight = 0;
    // mWn and mHn hold the natural size in inches; mWr and mHr hold it rounded to three decimals.
    float mWn = 0, mHn = 0, mWr = 0, mHr = 0;
    styledtext::SizePair mScale;
    SInt32 mAlignment = 0;
    textengine::Fixed mOldOffset = 0;
};

}  // namespace

void DoPictureSizeDialog(styledtext::PictureSettings& ioResult, LCommander* super, styledtext::CExamWEObject& object) {
    // ok reads 0 unless Confirm sets it after OK.
    ioResult.ok = 0;
    StDialogHandler handler(kPictureSizeDialogID, super);
    StDialogMessages messages(handler);
    PictureSizeDialog dialog(handler.GetDialog(), object);
    // Open fills every field and box quietly before the dialog is brought to the front.
    dialog.Open();
    handler.GetDialog()->Select();
    // Each call to Next runs the event loop until a message comes; Handle answers true only for
    // Cancel and OK.
    while (!dialog.Handle(messages.Next(), ioResult)) {
    }
}
