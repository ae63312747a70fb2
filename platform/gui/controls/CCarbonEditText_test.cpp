/*
 * Tests that drive dialog text fields through real Qt key presses, clipboard pastes and Edit
 * commands, and check the text, the selection, the Undo item's name, the beeps and the broadcasts.
 * Each fixture creates a fresh dialog, logs what it broadcasts and counts beeps. A field must be
 * made the target before keys or undo reach it, because its undo steps only count while it is the
 * target. The key filters are also called directly, with no field at all.
 */
#include "platform/gui/controls/CCarbonEditText.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>

#include "platform/gui/LWindow.h"
#include "platform/gui/controls/controls_test_util.h"

namespace {

class EditTextTest : public ::testing::Test, ControlsRegistered {
protected:
    EditTextTest() {
        mDialog.reset(dynamic_cast<LDialogBox*>(LWindow::CreateWindow(9481, nullptr)));
        mDialog->AddListener(&mLog);
    }
    // Clears the target before the fixture's dialog is destroyed, so no target is left inside the
    // deleted dialog.
    ~EditTextTest() override { LCommander::SwitchTarget(nullptr); }

    // Switches the target as well as looking the field up, because typed keys and Undo go to the
    // target.
    CCarbonEditText* Field(PaneIDT id) {
        auto* field = FindPaneByID_<CCarbonEditText>(mDialog.get(), id);
        LCommander::SwitchTarget(field);
        return field;
    }
    // Sends only a key press. `text` is what the filter sees, and navigation keys pass none.
    static void Key(CCarbonEditText* field, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(field->GetWidget(), &press);
    }
    static void Type(CCarbonEditText* field, const QString& text) {
        // Maps '-' to the minus key and each digit to its own key (for example "12" gives Key_1
        // then Key_2). Any other character gets a wrong key code, but its text is still right.
        for (QChar c : text) Key(field, c.unicode() == '-' ? Qt::Key_Minus : Qt::Key_0 + (c.unicode() - '0'), c);
    }
    // Goes through the clipboard and the command chain, so the field's own paste path applies its
    // filter and maximum length.
    static void Paste(CCarbonEditText* field, const QString& text) {
        QApplication::clipboard()->setText(text);
        field->ProcessCommand(cmd_Paste, nullptr);
    }
    // Asks the current target, so a field that is not the target reports "disabled". The name
    // comes back as a length byte followed by its characters.
    static std::string UndoStatus() {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name;
        name[0] = 0;
        LCommander::GetTarget()->ProcessCommandStatus(cmd_Undo, enabled, usesMark, mark, name);
        return enabled ? std::string(reinterpret_cast<char*>(name + 1), name[0]) : "disabled";
    }

    std::unique_ptr<LDialogBox> mDialog;
    MessageLog mLog;
    BeepCounter mBeeps;
};

TEST_F(EditTextTest, TypingIsOneUndoStepUntilTheCaretMovesAndEveryChangeBroadcasts) {
    CCarbonEditText* field = Field(11);
    Type(field, "12");
    Key(field, Qt::Key_Left);
    Key(field, Qt::Key_Right);
    Type(field, "3");
    EXPECT_EQ(field->GetDescriptorText(), "123");
    // Three characters typed give three broadcasts. The caret moves change no text and broadcast
    // nothing.
    EXPECT_EQ(mLog.Count(1011), 3u);
    EXPECT_EQ(mLog.params.back(), static_cast<void*>(field));
    EXPECT_EQ(UndoStatus(), "Undo Typing");

    // Undo takes back only the "3": moving the caret ended the first typing step, and the caret
    // goes back to where the "3" was inserted.
    field->ProcessCommand(cmd_Undo, nullptr);
    EXPECT_EQ(field->GetDescriptorText(), "12");
    EXPECT_EQ(field->GetSelection(), (CCarbonEditText::Selection{2, 2}));
    EXPECT_EQ(UndoStatus(), "Redo Typing");
    field->ProcessCommand(cmd_Redo, nullptr);
    EXPECT_EQ(field->GetDescriptorText(), "123");
    EXPECT_EQ(mLog.Count(1011), 5u);  // undo and redo broadcast too

    // Undo belongs to the field only while it is the target.
    LCommander::SwitchTarget(mDialog.get());
    // The field is no longer the target, so its action refuses to undo and the dialog's Undo
    // leaves the text alone.
    EXPECT_EQ(UndoStatus(), "disabled");
    mDialog->ProcessCommand(cmd_Undo, nullptr);
    EXPECT_EQ(field->GetDescriptorText(), "123");
}

TEST_F(EditTextTest, TheNegativeIntegerFieldTakesAMinusOnlyFirstAndCleansAPaste) {
    CCarbonEditText* field = Field(12);
    // The first minus is at the start and passes, the 5 passes, and the second minus beeps.
    Type(field, "-5-");
    EXPECT_EQ(field->GetDescriptorText(), "-5");
    EXPECT_EQ(mBeeps.beeps, 1);
    Key(field, Qt::Key_A, "a");
    EXPECT_EQ(mBeeps.beeps, 2);

    field->SetDescriptorText("");
    // The paste is first let in and then cleaned by the whole-field check, which drops the minus
    // and beeps once for it. The cleaned paste is still one undo step.
    Paste(field, "1-2");
    EXPECT_EQ(field->GetDescriptorText(), "12");
    EXPECT_EQ(mBeeps.beeps, 3);
    EXPECT_EQ(UndoStatus(), "Undo Paste");
    field->ProcessCommand(cmd_Undo, nullptr);
    EXPECT_EQ(field->GetDescriptorText(), "");
}

TEST_F(EditTextTest, APasteThatWouldPassTheMaximumLengthIsRefusedCountingTheSelection) {
    CCarbonEditText* field = Field(11);
    struct Case {
        const char* what;
        QString paste;
        QString after;
        int beeps;
    } cases[] = {
        {"5 + 6 - 2 = 9 > 8", "abcdef", "12345", 1},
        {"5 + 5 - 2 = 8", "abcde", "123abcde", 0},
        // An emoji is two code units: three are 6, not 3, and do not fit.
        {"5 + 6 - 2 = 9, three emoji", "\U0001F600\U0001F600\U0001F600", "12345", 1},
        {"5 + 1 emoji + 3 - 2 = 8", "\U0001F600ab", "123\U0001F600ab", 0},
    };
    // Each case starts from "12345" with the "45" selected, so pasting n code units leaves 5 - 2 +
    // n, and this must stay at most 8.
    for (const Case& c : cases) {
        field->SetDescriptorText("12345");
        field->SetSelection(3, 5);
        int before = mBeeps.beeps;
        Paste(field, c.paste);
        EXPECT_EQ(field->GetDescriptorText(), c.after) << c.what;
        EXPECT_EQ(mBeeps.beeps - before, c.beeps) << c.what;
    }
    // Typing counts the same way.
    field->SetDescriptorText("1234567");
    field->SetSelection(7, 7);
    // 7 + 2 code units = 9, so the emoji is refused.
    Key(field, 0, "\U0001F600");
    EXPECT_EQ(field->GetDescriptorText(), "1234567");
    // 7 + 1 = 8 fits exactly. After it, the caret moves from 8 to 7.
    Key(field, Qt::Key_8, "8");
    Key(field, Qt::Key_Left);  // a full field still moves its caret without a beep
    EXPECT_EQ(field->GetDescriptorText(), "12345678");
    EXPECT_EQ(field->GetSelection().start, 7);
}

TEST_F(EditTextTest, ReturnAndEscapeGoToTheWindowUnlessTheFieldTakesReturn) {
    CCarbonEditText* integer = Field(14);
    // The integer field passes Return and Escape up to the window, which broadcasts OK and Cancel.
    Key(integer, Qt::Key_Return);
    Key(integer, Qt::Key_Escape);
    EXPECT_EQ(mLog.Count(msg_OK), 1u);
    EXPECT_EQ(mLog.Count(msg_Cancel), 1u);

    CCarbonEditText* lines = Field(13);
    Key(lines, Qt::Key_A, "a");
    // This field's filter inserts Return into the text as a carriage return instead of passing it
    // on.
    Key(lines, Qt::Key_Return);
    Key(lines, Qt::Key_B, "b");
    EXPECT_EQ(lines->GetDescriptorText(), QString("a\rb"));
    EXPECT_EQ(mLog.Count(msg_OK), 1u);
}

TEST_F(EditTextTest, TheClearKeyClearsTheSelectionAsAnUndoableClear) {
    CCarbonEditText* field = Field(14);
    field->SetDescriptorText("4711");
    field->SetSelection(1, 3);
    // The clear key removes the selected "71", leaving "41", and records the change as a Clear
    // action.
    Key(field, Qt::Key_Clear);
    EXPECT_EQ(field->GetDescriptorText(), "41");
    EXPECT_EQ(UndoStatus(), "Undo Clear");
    field->ProcessCommand(cmd_Undo, nullptr);
    EXPECT_EQ(field->GetDescriptorText(), "4711");
    EXPECT_EQ(field->GetValue(), 4711);
}

TEST_F(EditTextTest, AFieldThatGoesTakesItsPendingUndoWithIt) {
    CCarbonEditText* field = Field(11);
    Type(field, "12");
    // Switching away first keeps the target off the field that is about to be deleted. The Undo
    // afterwards must find nothing still pointing at it.
    LCommander::SwitchTarget(mDialog.get());
    delete field;
    EXPECT_EQ(UndoStatus(), "disabled");
    mDialog->ProcessCommand(cmd_Undo, nullptr);  // nothing left to reach the field
}

TEST(KeyFilters, EachFilterAnswersForOneKey) {
    struct Case {
        KeyFilter filter;
        QString text;
        SInt32 keyCode;
        EKeyStatus expected;
    } cases[] = {
        {UKeyFilters::IntegerField, "7", 0, keyStatus_Input},
        {UKeyFilters::IntegerField, "x", 0, keyStatus_Reject},
        {UKeyFilters::IntegerField, "12", 0, keyStatus_Ignore},
        {UKeyFilters::IntegerField, QString(QChar(8)), 0, keyStatus_PassKey},
        {UKeyFilters::IntegerField, QString(QChar(29)), 0, keyStatus_Navigation},
        {UKeyFilters::IntegerField, QString(QChar(27)), kKeyCodeClear, keyStatus_ExtraEdit},
        {UKeyFilters::IntegerField, QString(QChar(27)), kKeyCodeEscape, keyStatus_PassUp},
        {UKeyFilters::AlphaNumericField, "q", 0, keyStatus_Input},
        {UKeyFilters::AlphaNumericField, "\u00e9", 0, keyStatus_Reject},
        {UKeyFilters::PrintingCharField, "\u00e9", 0, keyStatus_Input},
        {UKeyFilters::PrintingCharField, "ab", 0, keyStatus_Input},
        {UKeyFilters::PrintingCharField, "\U0001F600", 0, keyStatus_Input},
        {UKeyFilters::PrintingCharField, QString(QChar(13)), 0, keyStatus_PassUp},
        {UKeyFilters::PrintingCharAndCRField, QString(QChar(13)), 0, keyStatus_InsertReturn},
        {UKeyFilters::NegativeIntegerField, "-", 0, keyStatus_Input},  // no field: caret at start
    };
    // Each filter is called with a null field. With no field, the negative-integer filter treats
    // the caret as at the start, so a minus is taken as input. Character 27 shows that the key
    // code, not the character, decides between ExtraEdit and PassUp.
    for (const Case& c : cases)
        EXPECT_EQ(c.filter(&c.text, c.keyCode, false, nullptr), c.expected) << c.text.toStdString();
    QString x("x");
    // With the command key held, the integer filter rejects nothing.
    EXPECT_EQ(UKeyFilters::IntegerField(&x, 0, true, nullptr), keyStatus_Input);  // command keys pass
    // Any id outside 0 to 5 falls back to the printing-character filter, which is id 3.
    EXPECT_EQ(UKeyFilters::FromID(9), UKeyFilters::FromID(3));
    EXPECT_EQ(UKeyFilters::FromID(0), nullptr);
}

}  // namespace
