/*
 * Registers each control's class with URegistrar under its class id, so layouts can create it by
 * that id. The edit text class is registered twice so that either of its two ids creates it.
 */
#include "platform/gui/controls/ControlClasses.h"

#include "platform/gui/LStream.h"
#include "platform/gui/controls/CCarbonEditText.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LToolbarButton.h"
#include "platform/gui/controls/LTooltip.h"
#include "platform/gui/controls/STPaneDivider.h"

void RegisterControlClasses() {
    using namespace URegistrar;
    RegisterClass_<STPaneDivider>(STPaneDivider::class_ID);
    RegisterClass_<CSplitPaneView>(CSplitPaneView::class_ID);
    RegisterAttachment_<LTooltipAttachment>(LTooltipAttachment::class_ID);
    RegisterClass_<LToolbarButton>(LToolbarButton::class_ID);
    RegisterClass_<LToolbarTextButton>(LToolbarTextButton::class_ID);
    // A layout may name the field by its class or by its implementation.
    RegisterClass_<CCarbonEditText>(CCarbonEditText::class_ID);
    RegisterClass_<CCarbonEditText>(CCarbonEditText::imp_ClassID);
}
