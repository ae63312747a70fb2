/*
 * Tests little arrows built from layout text: they step within their range with one broadcast per
 * step, and their accessible names come from the field they step.
 */
#include "platform/gui/LLittleArrows.h"

#include <gtest/gtest.h>

#include <QToolButton>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/gui/LStream.h"

namespace {

struct Heard : LListener {
    std::vector<SInt32> values;
    void ListenToMessage(MessageT message, void* ioParam) override {
        // Records only message 1236, the layout's value message; ioParam points at the new value.
        if (message == 1236) values.push_back(*static_cast<SInt32*>(ioParam));
    }
};

TEST(LLittleArrows, StepsWithinItsRangeAndBroadcastsEachStep) {
    RegisterFrameworkClasses();
    // Fields: value message 1236, value 1, minimum 0, maximum 2.
    QByteArray layout = "<layout id=\"9600\"><pane class=\"larr\" id=\"1236\" frame=\"0 0 16 24\">"
                        "<int>1236</int><int>1</int><int>0</int><int>2</int></pane></layout>";
    std::unique_ptr<LLittleArrows> arrows(dynamic_cast<LLittleArrows*>(UReanimator::ReadLayoutText(layout, 9600, nullptr)));
    ASSERT_NE(arrows, nullptr);
    Heard heard;
    arrows->AddListener(&heard);
    // From 1: up to 2, up blocked at the maximum, down to 1, down to 0, down blocked at the
    // minimum. The three real steps broadcast 2, 1 and 0.
    for (SInt16 hotSpot : {1, 1, 2, 2, 2}) arrows->SimulateHotSpotClick(hotSpot);
    EXPECT_EQ(heard.values, (std::vector<SInt32>{2, 1, 0}));
    // Raising the maximum lets a direct SetValue of 15 stand instead of being clamped to 2.
    arrows->SetMaxValue(1000);
    arrows->SetValue(15);
    EXPECT_EQ(arrows->GetValue(), 15);
}

// The arrows take the name of the field they step, whether the field is named by the label
// before it or by the layout; each arrow says which way it steps.
TEST(LLittleArrows, ArrowsAreNamedAfterTheirField) {
    RegisterFrameworkClasses();
    // Arrows 3 follow a field named only by the label "Top:", expected as "Top"; arrows 5 follow a
    // field that has a name attribute.
    const QByteArray layout = R"(<layout id="9601"><pane class="view" id="1" frame="0 0 300 100">
        <pane class="stxt" id="0" frame="0 0 60 20"><text>Top:</text></pane>
        <pane class="etxt" id="2" frame="60 0 60 20"><int>2</int><text>1</text><int>0</int></pane>
        <pane class="larr" id="3" frame="124 0 16 24"><int>3</int><int>0</int><int>0</int><int>9</int></pane>
        <pane class="etxt" id="4" name="Number of answers" frame="60 40 60 20"><int>4</int><text>4</text><int>0</int></pane>
        <pane class="larr" id="5" frame="124 40 16 24"><int>5</int><int>0</int><int>0</int><int>9</int></pane>
        </pane></layout>)";
    std::unique_ptr<LPane> view(UReanimator::ReadLayoutText(layout, 9601, nullptr));
    ASSERT_NE(view, nullptr);
    struct Case {
        PaneIDT id;
        const char* name;
    };
    for (const Case& c : {Case{3, "Top"}, Case{5, "Number of answers"}}) {
        // The control's widget is the box that holds both arrows.
        QWidget* box = dynamic_cast<LView*>(view.get())->FindPaneByID(c.id)->GetWidget();
        EXPECT_EQ(box->accessibleName().toStdString(), c.name);
        QStringList arrows;
        for (QToolButton* arrow : box->findChildren<QToolButton*>()) arrows << arrow->accessibleName();
        // Sorted so that the check does not depend on the order in which findChildren returns the
        // arrows.
        arrows.sort();
        EXPECT_EQ(arrows, (QStringList{QStringLiteral("Decrease ") + c.name, QStringLiteral("Increase ") + c.name}));
    }
}

}  // namespace
