// The question-bank window ('CQqb', layout 1010): the bank descriptor and one question file
// per chapter. Loading, saving and the chapter commands come with the bank documents.
#pragma once

#include "desktop/app/CQuorvelWindow.h"

class CQuorvelQuestionBank : public CQuorvelWindow {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CQqb");
    static constexpr ResIDT kLayoutID = 1010;

    explicit CQuorvelQuestionBank(LStream* stream);
    ~CQuorvelQuestionBank() override;
};
