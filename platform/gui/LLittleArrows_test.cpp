#include "platform/gui/LLittleArrows.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gui/LStream.h"

namespace {

struct Heard : LListener {
    std::vector<SInt32> values;
    void ListenToMessage(MessageT message, void* ioParam) override {
        if (message == 1236) values.push_back(*static_cast<SInt32*>(ioParam));
    }
};

TEST(LLittleArrows, StepsWithinItsRangeAndBroadcastsEachStep) {
    RegisterFrameworkClasses();
    QByteArray layout = "<layout id=\"9600\"><pane class=\"larr\" id=\"1236\" frame=\"0 0 16 24\">"
                        "<int>1236</int><int>1</int><int>0</int><int>2</int></pane></layout>";
    std::unique_ptr<LLittleArrows> arrows(dynamic_cast<LLittleArrows*>(UReanimator::ReadLayoutText(layout, 9600, nullptr)));
    ASSERT_NE(arrows, nullptr);
    Heard heard;
    arrows->AddListener(&heard);
    for (SInt16 hotSpot : {1, 1, 2, 2, 2}) arrows->SimulateHotSpotClick(hotSpot);
    EXPECT_EQ(heard.values, (std::vector<SInt32>{2, 1, 0}));
    arrows->SetMaxValue(1000);
    arrows->SetValue(15);
    EXPECT_EQ(arrows->GetValue(), 15);
}

}  // namespace
