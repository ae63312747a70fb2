// The exam window ('CQex', layout 1011): one question file, the exam. Loading, saving and
// the new-exam set-up come with the exam documents.
#pragma once

#include "desktop/app/CQuorvelWindow.h"

class CQuorvelExam : public CQuorvelWindow {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CQex");
    static constexpr ResIDT kLayoutID = 1011;

    explicit CQuorvelExam(LStream* stream);
    ~CQuorvelExam() override;

    // Deletes everything inside the preferences folder's "temp" folder (not the folder).
    static void ClearTemporaryFolder();
};
