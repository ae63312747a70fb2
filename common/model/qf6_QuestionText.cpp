// Text services of a question that its record and body run when a text or the reference
// changes: the plain-text title and the text checksum.
#include "common/core/q_crc.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/qf6_frame.h"
#include "common/textconv/rtf_to_txt.h"

namespace q6 {

namespace {

const std::wstring kCrcKey = L"_CRC32";

}  // namespace

void qf6_QuestionBody::SetElementText(uint32_t i, const std::string& rtf) {
    // The variables, the title and the checksum may load the reference's body.
    const frame::body_write<qf6_QuestionBody> writing(*this);
    std::string& text = texts[i];
    if (text == rtf) return;
    text = rtf;
    modified = true;
    RegenerateVariables(1, i);
    if (i == 0) owner->UpdateTitle();
    const bool choiceText = owner->type == qf6_Question::kMultipleChoice ||
                            owner->type == qf6_Question::kMultipleSelection || i == 0;
    owner->changeFlags |= choiceText ? 0x01 : 0x02;
    owner->UpdateTextCRC32();
    owner->MarkChanged();
}

void qf6_Question::UpdateTitle() {
    // The converter reads the text in place while it asks the reference for pictures.
    const frame::body_write<qf6_QuestionBody> reading(body);
    std::wstring plain = q_parse::rtf_to_plain_wide(body.texts[0], this, true, false);
    if (plain.size() > 255) plain.resize(256);
    plain = q_lib2::trim(plain);
    if (plain == title) return;
    title = plain;
    MarkChanged();
}

uint32_t qf6_Question::UpdateTextCRC32() {
    body.EnsureLoaded();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i <= body.texts.high; ++i)
        crc = q_lib2::crc32_update(crc, body.texts[i].data(), static_cast<int32_t>(body.texts[i].size()));
    if (qf6_Reference* reference = Reference()) {
        const std::string& text = reference->body.GetText();
        crc = q_lib2::crc32_update(crc, text.data(), static_cast<int32_t>(text.size()));
    }
    crc = ~crc;
    values.SetValue(kCrcKey, q_lib2::int_to_string<std::wstring>(static_cast<int32_t>(crc)));
    return crc;
}

uint32_t qf6_Question::GetTextCRC32(bool allowStored) {
    // The reference's text may have changed since the value was stored.
    if (!allowStored && Reference() != nullptr) return UpdateTextCRC32();
    const std::wstring stored = values.GetValue(kCrcKey);
    if (stored.empty()) return UpdateTextCRC32();
    return static_cast<uint32_t>(q_lib2::string_to_int(stored));
}

}  // namespace q6
