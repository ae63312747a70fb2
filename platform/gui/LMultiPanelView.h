// A view of several panels, one shown at a time: each sub-view of the view is one panel, in
// layout order, so every panel exists (with its controls) from the start whichever one shows.
// With panel titles the view carries a tab bar along its top edge through which the user
// switches panels; without, the program switches them. Fields: panel titles (texts).
#pragma once

#include "platform/gui/LPane.h"

class QTabBar;

class LMultiPanelView : public LView {
public:
    static constexpr ClassIDT class_ID = MakeOSType("mpvw");
    explicit LMultiPanelView(LStream* stream);

    // Every panel is built with the layout; kept for the callers that ask for it.
    void CreateAllPanels() {}
    UInt16 GetPanelCount() const;
    // 1-based; the panel index last switched to, also one without a panel.
    UInt16 GetCurrentIndex() const { return mCurrentIndex; }
    // The panel of that index, or null.
    LView* GetPanel(UInt16 index) const;
    // Shows the panel and hides the others; an index without a panel hides them all.
    void SwitchToPanel(UInt16 index, Boolean refresh = true);

protected:
    void FinishCreateSelf() override;

private:
    QTabBar* mTabs = nullptr;
    UInt16 mCurrentIndex = 0;
};

// A pane that shows a picture of the resources (":/quorvel/<name>"). Fields: the name.
class LPicture : public LPane {
public:
    static constexpr ClassIDT class_ID = MakeOSType("pict");
    explicit LPicture(LStream* stream);
};

// Registers the two classes with the class registry.
void RegisterPanelClasses();
