// A titled frame around a group of panes. Class id 'gbox'. Fields: title.
#pragma once

#include "platform/gui/LPane.h"

class LStream;

class LGroupBox : public LView {
public:
    explicit LGroupBox(LStream* stream);
    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;

    // Registers the class with the layout reader (once is enough; again does no harm).
    static void RegisterClass();
};
