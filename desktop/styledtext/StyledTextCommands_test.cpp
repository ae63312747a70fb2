/*
 * Tests how CWasteView enables, marks and carries out commands, and how it turns toolbar messages
 * into commands. The fixture puts the view under a recording commander, so any command the view
 * passes up shows up in that commander's lists. The fixture also listens for the style-state
 * broadcast sent after each obeyed command. The view starts with the text "plain bold" and an
 * empty undo history. A small layout read from XML supplies the font and size popups that the
 * popup messages look up.
 */
#include "desktop/styledtext/StyledTextCommands.h"

#include "desktop/styledtext/CWasteView.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

#include <functional>

using namespace textengine;

namespace {

// Reads a length-prefixed Str255 back as a std::string.
std::string Name(const Str255 s) { return std::string(s + 1, s + 1 + s[0]); }

// A commander above the view that notes what reaches it.
struct Above : LCommander {
    // The commands passed up through ObeyCommand and FindCommandStatus, in the order they arrive.
    std::vector<CommandT> obeyed, asked;
    Boolean ObeyCommand(CommandT command, void*) override
    {
        obeyed.push_back(command);
        return true;
    }
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean&, UInt16&, Str255) override
    {
        asked.push_back(command);
        // Reports every command as enabled, so a command passed up reads true.
        outEnabled = true;
    }
};

struct Heard : LListener {
    int styleStates = 0;
    // Adds 1 only for msg_StyleStateChanged, since the comparison converts to 0 or 1.
    void ListenToMessage(MessageT message, void*) override { styleStates += message == msg_StyleStateChanged; }
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last constructor argument is the commander above. PurgeUndo drops the typing from
        // the history, so the undo tests start with nothing to undo.
        view = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, &above);
        view->AddListener(&heard);
        for (char c : std::string("plain bold"))
            view->InsertChar(UInt8(c));
        view->PurgeUndo();
    }
    struct Status {
        bool enabled = false, usesMark = false;
        UInt16 mark = 0;
        std::string name;
    };
    // Copies FindCommandStatus's out-values into a Status. The name starts at length 0, so a name
    // the view leaves untouched reads empty.
    Status Ask(CommandT command)
    {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        view->FindCommandStatus(command, enabled, usesMark, mark, name);
        return {bool(enabled), bool(usesMark), mark, Name(name)};
    }
    StyleState Read()
    {
        StyleState s;
        view->GetStyleState(s);
        return s;
    }

    Rect frame{0, 0, 200, 300};
    Above above;
    Heard heard;
    std::unique_ptr<CWasteView> view;
};

TEST_F(CommandTest, EnablingFollowsSelectionEditabilityAndHistory)
{
    // Puts text on the system clipboard so that paste has something to offer.
    QGuiApplication::clipboard()->setText("scrap");
    struct Case {
        const char* what;
        CommandT command;
        bool editable, selection, enabled;
    };
    // Each case sets editability and either a selection of 0..5 or a caret at 3, then checks only
    // the enabled flag.
    const Case cases[] = {
        {"cut needs a selection", cmd_Cut, true, false, false},
        {"cut", cmd_Cut, true, true, true},
        {"cut in a read-only view", cmd_Cut, false, true, false},
        {"clear in a read-only view", cmd_Clear, false, true, false},
        {"clear", cmd_Clear, true, true, true},
        {"copy in a read-only view", cmd_Copy, false, true, true},
        {"copy needs a selection", cmd_Copy, true, false, false},
        {"paste", cmd_Paste, true, false, true},
        {"paste in a read-only view", cmd_Paste, false, false, false},
        {"select all, always", cmd_SelectAll, false, false, true},
        {"bold", cmd_Bold, true, false, true},
        {"subscript in a read-only view", cmd_Subscript, false, true, false},
        {"format", cmd_FormatText, true, false, true},
        {"format in a read-only view", cmd_FormatText, false, false, false},
        {"plain", cmd_Plain, true, true, true},
        {"default font in a read-only view", cmd_DefaultFont, false, true, false},
        {"the window's style command", cmd_OtherStyle, true, false, true},
        {"picture size without a picture", cmd_PictureSize, true, true, false},
    };
    for (const Case& c : cases) {
        view->SetEditable(c.editable);
        view->SetSelection(c.selection ? 0 : 3, c.selection ? 5 : 3);
        EXPECT_EQ(Ask(c.command).enabled, c.enabled) << c.what;
    }
    // None of these cases reaches the commander above, cmd_OtherStyle included, because the view
    // answers it itself.
    EXPECT_TRUE(above.asked.empty());
    // Commands the view does not know are asked of the commander above.
    EXPECT_TRUE(Ask(cmd_Save).enabled);
    EXPECT_EQ(above.asked, std::vector<CommandT>{cmd_Save});
}

TEST_F(CommandTest, UndoAndRedoAreNamedAndCounted)
{
    Status undo = Ask(cmd_Undo);
    EXPECT_FALSE(undo.enabled);
    EXPECT_EQ(undo.name, "Can't Undo");
    EXPECT_FALSE(Ask(cmd_Redo).enabled);

    view->SelectAll();
    // Two style commands over all the text give two undo steps. Undoing one leaves one redo step,
    // and redoing it sets italic back to 1.
    EXPECT_TRUE(view->ObeyCommand(cmd_Bold, nullptr));
    EXPECT_TRUE(view->ObeyCommand(cmd_Italic, nullptr));
    EXPECT_EQ(view->CountUndoSteps(false), 2);
    undo = Ask(cmd_Undo);
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(undo.name, "Undo");
    view->ObeyCommand(cmd_Undo, nullptr);
    EXPECT_EQ(view->CountUndoSteps(true), 1);
    EXPECT_TRUE(Ask(cmd_Redo).enabled);
    view->ObeyCommand(cmd_Redo, nullptr);
    EXPECT_EQ(Read().italic, 1);
    // A read-only view keeps its text: its history is not offered.
    view->SetEditable(false);
    // A read-only view turns Undo off even with history left, so the name falls back to "Can't
    // Undo".
    EXPECT_EQ(Ask(cmd_Undo).name, "Can't Undo");
}

TEST_F(CommandTest, StyleCommandsAreMarkedWhenTheStyleHoldsOverTheSelection)
{
    view->SetSelection(6, 10);
    // Bold on "bold" alone gets the check mark. Over 0..10 bold is mixed and gets none, and
    // italic, never set, also gets none.
    view->ObeyCommand(cmd_Bold, nullptr);
    Status bold = Ask(cmd_Bold);
    EXPECT_TRUE(bold.usesMark);
    EXPECT_EQ(bold.mark, kCheckMark);
    view->SetSelection(0, 10);
    EXPECT_EQ(Ask(cmd_Bold).mark, 0);  // half of it
    EXPECT_EQ(Ask(cmd_Italic).mark, 0);

    // Superscript and subscript are toggled independently by the commands.
    view->ObeyCommand(cmd_Superscript, nullptr);
    view->ObeyCommand(cmd_Subscript, nullptr);
    EXPECT_EQ(Ask(cmd_Superscript).mark, kCheckMark);
    EXPECT_EQ(Ask(cmd_Subscript).mark, kCheckMark);
    // Plain clears bold, superscript and subscript, so their sum is 0.
    view->ObeyCommand(cmd_Plain, nullptr);
    const StyleState s = Read();
    EXPECT_EQ(s.bold + s.superscript + s.subscript, 0);
}

TEST_F(CommandTest, ObeyingBroadcastsTheStyleAndPassesOthersUp)
{
    view->SetSelection(0, 5);
    const int before = heard.styleStates;
    EXPECT_TRUE(view->ObeyCommand(cmd_Underline, nullptr));
    // Each obeyed view command brings exactly one style-state broadcast.
    EXPECT_EQ(heard.styleStates, before + 1);
    EXPECT_EQ(Read().underline, 1);
    // cmd_OtherStyle and cmd_Save are not view commands, so both reach the commander above and are
    // recorded in that order.
    EXPECT_TRUE(view->ObeyCommand(cmd_OtherStyle, nullptr));
    EXPECT_TRUE(view->ObeyCommand(cmd_Save, nullptr));
    EXPECT_EQ(above.obeyed, (std::vector<CommandT>{cmd_OtherStyle, cmd_Save}));

    // A disabled command does nothing, wherever it comes from.
    view->SetEditable(false);
    // Underline is disabled in a read-only view, so obeying it leaves underline at 1.
    view->ObeyCommand(cmd_Underline, nullptr);
    EXPECT_EQ(Read().underline, 1);
    view->SetEditable(true);

    // The default-font command takes Courier 18 from the editor font source, and the source is
    // cleared before the checks.
    CWasteView::SetEditorFontSource([] { return std::pair<std::string, SInt32>("Courier", 18); });
    view->ObeyCommand(cmd_DefaultFont, nullptr);
    CWasteView::SetEditorFontSource(nullptr);
    EXPECT_EQ(Name(Read().fontName), "Courier");
    EXPECT_EQ(Read().size, 18);
}

// A container with the font and size popups of a toolbar.
LView* Toolbar(const char* fontItems = "<t>Helvetica</t><t>Times</t>")
{
    // Registers the pane classes named in the layout text before it is read.
    RegisterFrameworkClasses();
    // The popups use ids 5900 and 5901, the values of msg_FontPopup and msg_SizePopup, which
    // ListenToMessage looks up. The size item " 24 " has spaces around it to exercise the
    // trimming.
    const std::string xml = std::string("<layout id=\"9410\"><pane class=\"view\" id=\"9410\" frame=\"0 0 300 30\">"
                                        "<pane class=\"popb\" id=\"5900\" frame=\"0 0 100 24\"><int>5900</int><texts>") +
                            fontItems +
                            "</texts><int>1</int></pane>"
                            "<pane class=\"popb\" id=\"5901\" frame=\"110 0 60 24\"><int>5901</int>"
                            "<texts><t>10</t><t> 24 </t></texts><int>1</int></pane></pane></layout>";
    // The caller owns the returned view; the test holds it in a unique_ptr.
    return dynamic_cast<LView*>(UReanimator::ReadLayoutText(QByteArray::fromStdString(xml), 9410, nullptr));
}

TEST_F(CommandTest, ToolbarMessagesBecomeCommands)
{
    view->SetSelection(0, 5);
    struct Case {
        MessageT message;
        SInt32 value;
        std::function<bool(const StyleState&)> holds;
    };
    // The cases run in order on the selection 0..5, and each one depends on the alignment left by
    // the case before it.
    const Case cases[] = {
        {msg_BoldButton, 1, [](const StyleState& s) { return s.bold == 1; }},
        {msg_ItalicButton, 1, [](const StyleState& s) { return s.italic == 1; }},
        {msg_UnderlineButton, 1, [](const StyleState& s) { return s.underline == 1; }},
        {msg_SuperscriptButton, 1, [](const StyleState& s) { return s.superscript == 1; }},
        {msg_SubscriptButton, 1, [](const StyleState& s) { return s.subscript == 1; }},
        {msg_AlignCenterButton, 1, [](const StyleState& s) { return s.alignCenter; }},
        // A button that goes off sends 0 and changes nothing.
        {msg_AlignLeftButton, 0, [](const StyleState& s) { return s.alignCenter; }},
        {msg_AlignRightButton, 1, [](const StyleState& s) { return s.alignRight; }},
        {msg_AlignLeftButton, 1, [](const StyleState& s) { return s.alignLeft; }},
    };
    for (const Case& c : cases) {
        SInt32 value = c.value;
        view->ListenToMessage(c.message, &value);
        EXPECT_TRUE(c.holds(Read())) << c.message << " " << c.value;
    }

    // The popups are read from the popup container: the item's text is the font, or the size.
    EXPECT_THROW(view->ListenToMessage(msg_FontPopup, nullptr), LException);
    std::unique_ptr<LView> toolbar(Toolbar());
    view->SetPopupContainer(toolbar.get());
    SInt32 item = 1;
    // Font item 1 is Helvetica. Size item 2 is " 24 ", which reads as 24 after trimming.
    view->ListenToMessage(msg_FontPopup, &item);
    EXPECT_EQ(Name(Read().fontName), "Helvetica");
    item = 2;
    view->ListenToMessage(msg_SizePopup, &item);
    EXPECT_EQ(Read().size, 24);

    // A pane of that id that is no popup is refused like a missing one.
    LView wrong;
    (new LView(SPaneInfo{5900}))->PutInside(&wrong);
    // A plain LView with pane id 5900 sits where the popup is expected, and it is refused with
    // LException as well.
    view->SetPopupContainer(&wrong);
    EXPECT_THROW(view->ListenToMessage(msg_FontPopup, &item), LException);
    // An unknown message falls to the default case and changes nothing.
    view->ListenToMessage(9999, nullptr);  // others are ignored
}

}  // namespace
