#include "desktop/app/CQuorvelQuestionBank.h"

#include "desktop/app/CQuorvel.h"

CQuorvelQuestionBank::CQuorvelQuestionBank(LStream* stream) : CQuorvelWindow(stream) { SetWindowKind(kBankWindow); }

CQuorvelQuestionBank::~CQuorvelQuestionBank() {
    if (gQuorvelApp != nullptr) gQuorvelApp->RemoveBankWindow(this);
}
