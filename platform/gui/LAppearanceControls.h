// Appearance controls of the document windows and progress dialogs: the window header (a
// strip with a themed background that holds toolbar controls), the bevel button with a popup
// menu, and the progress bar.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/gui/LControl.h"

class QMenu;
class QProgressBar;
class QToolButton;

// A view drawn as a toolbar strip. Fields: none beyond the view's.
class LWindowHeader : public LView {
public:
    static constexpr ClassIDT class_ID = MakeOSType("whdr");
    explicit LWindowHeader(LStream* stream);
};

// A button that pops up its menu; choosing item n makes n the value and broadcasts the value
// message with a pointer to it (also when n was the value already). A menu item "-" is a
// separator. Fields: value message, title, menu items (texts).
class LBevelButton : public LControl {
public:
    static constexpr ClassIDT class_ID = MakeOSType("bbut");
    // The check mark character of menu items.
    static constexpr UInt16 kCheckMark = 18;

    explicit LBevelButton(LStream* stream);
    ~LBevelButton() override;

    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;

    SInt16 CountMenuItems() const;
    QString GetMenuItemText(SInt16 item) const;  // empty outside 1..count
    void AppendMenuItem(const QString& text);
    void DeleteAllMenuItems();
    // Mark 0 for none, kCheckMark for a check.
    void SetMenuItemMark(SInt16 item, UInt16 mark);
    UInt16 GetMenuItemMark(SInt16 item) const;
    void SetMenuItemEnabled(SInt16 item, Boolean enabled);
    Boolean IsMenuItemEnabled(SInt16 item) const;
    // What the user's choice of the item does; nothing for a separator, a disabled item or
    // an item outside the menu.
    void ChooseMenuItem(SInt16 item);
    QMenu* GetMenu() const { return mMenu; }

private:
    QToolButton* Button() const;
    QMenu* mMenu;
};

// Fields: value, minimum, maximum, indeterminate (bool).
class LProgressBar : public LControl {
public:
    static constexpr ClassIDT class_ID = MakeOSType("pbar");
    explicit LProgressBar(LStream* stream);

    void SetIndeterminate(Boolean indeterminate);
    Boolean IsIndeterminate() const { return mIndeterminate; }
    // No range clamp of its own beyond the control's; the value may go down.
    void SetValue(SInt32 value) override;

protected:
    void ShowValue() override;

private:
    QProgressBar* Bar() const;
    Boolean mIndeterminate = false;
};

void RegisterAppearanceClasses();
