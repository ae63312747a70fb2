#include "platform/gui/controls/ControlClasses.h"

#include "platform/gui/LStream.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/STPaneDivider.h"

void RegisterControlClasses() {
    using namespace URegistrar;
    RegisterClass_<STPaneDivider>(STPaneDivider::class_ID);
    RegisterClass_<CSplitPaneView>(CSplitPaneView::class_ID);
}
