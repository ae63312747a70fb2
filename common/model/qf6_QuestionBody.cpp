/*
 * Implements the body of a question that is read on first use, and the qf6_Choice handle that
 * reads and writes one element through it. Attach either records where the body's frame starts in
 * the file and leaves the content empty, or reads a frame from memory at once. EnsureLoaded later
 * fills the arrays from the file frame or from the file's paged store and tells the owner and the
 * file. Unload writes a modified body into that store under a name it keeps, then empties it.
 * Texts, feedback, lock codes, correct flags and identifiers are parallel arrays that every
 * resize, insert, remove and swap changes together.
 */
#include "common/model/qf6_QuestionBody.h"

#include <utility>

#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_crc.h"
#include "common/core/q_number.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/qf6_frame.h"

namespace q6 {

namespace {

// Only lock codes 1 and 2 are kept, and any other value counts as 0 (no lock): a stored 7 comes
// back as 0.
int32_t normal_lock(int32_t code) { return code == 1 || code == 2 ? code : 0; }

}  // namespace

// ---- handle ----

std::string& qf6_Choice::GetText() const {
    // The body is loaded before indexing, so a handle works on an unloaded body; the reference
    // returned points into the body's texts array.
    question->body.EnsureLoaded();
    return question->body.texts[static_cast<uint32_t>(index)];
}

void qf6_Choice::SetText(const std::string& rtf) const {
    // Goes through the body so that any change marking done by SetElementText applies to choice
    // edits too.
    question->body.SetElementText(static_cast<uint32_t>(index), rtf);
}

std::string& qf6_Choice::GetFeedback() const {
    question->body.EnsureLoaded();
    return question->body.feedback[static_cast<uint32_t>(index)];
}

int32_t qf6_Choice::GetLockMode() const { return question->body.GetLockMode(static_cast<uint32_t>(index)); }

void qf6_Choice::SetLockMode(int32_t code) const { question->body.SetLockMode(static_cast<uint32_t>(index), code); }

bool qf6_Choice::IsCorrect() const {
    question->body.EnsureLoaded();
    return question->body.correctFlags[static_cast<uint32_t>(index)];
}

void qf6_Choice::SetCorrect(bool correct) const {
    // Goes through the body so the owner's change flags and MarkChanged are updated, which a write
    // through a reference would skip.
    question->body.SetCorrect(static_cast<uint32_t>(index), correct);
}

// The identifier may be created on this call; see GetElementId.
std::wstring& qf6_Choice::GetIdentifier() const { return question->body.GetElementId(static_cast<uint32_t>(index)); }

// ---- body ----

qf6_QuestionBody::qf6_QuestionBody() {
    // A new body holds element 0 only and no hints; with the field defaults (loaded and modified
    // true) it counts as content made in memory.
    ResizeElements(0, false);
    hints.resize(0, 0);
}

// All five per-element arrays get lower bound 0 and upper bound high. keep preserves existing
// entries, which lets Read trim or pad after reading; otherwise the arrays start fresh.
void qf6_QuestionBody::ResizeElements(uint32_t high, bool keep) {
    if (keep) {
        texts.resize_keep(0, high);
        feedback.resize_keep(0, high);
        lockCodes.resize_keep(0, high);
        correctFlags.resize_keep(0, high);
        elementIds.resize_keep(0, high);
    } else {
        texts.resize(0, high);
        feedback.resize(0, high);
        lockCodes.resize(0, high);
        correctFlags.resize(0, high);
        elementIds.resize(0, high);
    }
}

// Only the content is reset; storeName, inStore, the stream links and recordOffset stay, so the
// content can be found again later.
void qf6_QuestionBody::EmptyContent() {
    ResizeElements(0, false);
    resources.clear();
    correctAnswer = 0;
    hints.resize(0, 0);
    algorithm.clear();
}

int32_t qf6_QuestionBody::GetChoiceCount() {
    EnsureLoaded();
    // high is the last element index, which equals the choice count because element 0 is the
    // question text: high 4 means four choices.
    return static_cast<int32_t>(texts.high);
}

int32_t qf6_QuestionBody::GetCorrectAnswer() {
    EnsureLoaded();
    return correctAnswer;
}

int32_t qf6_QuestionBody::GetHintCount() {
    EnsureLoaded();
    return static_cast<int32_t>(hints.high);
}

std::string& qf6_QuestionBody::GetHint(uint32_t i) {
    EnsureLoaded();
    if (i == 0) throw q_lib2::q_x_outofbounds();  // hints count from 1
    return hints[i];
}

std::wstring& qf6_QuestionBody::GetAlgorithm() {
    EnsureLoaded();
    return algorithm;
}

std::wstring& qf6_QuestionBody::GetElementId(uint32_t i) {
    EnsureLoaded();
    std::wstring& id = elementIds[i];
    // An element without an identifier gets a new GUID on first request, and later calls return
    // the same one while the body stays loaded.
    if (id.empty()) id = q_lib2::make_guid(false);
    return id;
}

int32_t qf6_QuestionBody::GetLockMode(uint32_t i) {
    EnsureLoaded();
    int32_t& code = lockCodes[i];
    // The stored code is normalized in place as well as returned.
    code = normal_lock(code);
    return code;
}

void qf6_QuestionBody::SetLockMode(uint32_t i, int32_t code) {
    EnsureLoaded();
    // An unchanged code returns early, so neither the body nor the question is marked changed.
    if (lockCodes[i] == code) return;
    lockCodes[i] = code;
    modified = true;
    owner->MarkChanged();
}

void qf6_QuestionBody::SetCorrect(uint32_t i, bool correct) {
    EnsureLoaded();
    if (correctFlags[i] == correct) return;
    correctFlags[i] = correct;
    modified = true;
    // Besides marking the question changed, a change to a correct flag sets bit 0x02 in the
    // owner's changeFlags.
    owner->changeFlags |= 0x02;
    owner->MarkChanged();
}

void qf6_QuestionBody::InsertElement(uint32_t i) {
    EnsureLoaded();
    // The new empty slot goes in at the same index in all five arrays. Only the body is marked
    // modified; the question is not.
    texts.insert_at(i);
    feedback.insert_at(i);
    lockCodes.insert_at(i);
    correctFlags.insert_at(i);
    elementIds.insert_at(i);
    modified = true;
}

void qf6_QuestionBody::RemoveElement(uint32_t i) {
    EnsureLoaded();
    // An index above high throws, and so does a removal when only one element is left, so the body
    // never ends up empty.
    if (i > texts.high || texts.count == 1) throw q_lib2::q_x_outofbounds();  // element 0 always stays
    texts.remove_at(i);
    feedback.remove_at(i);
    lockCodes.remove_at(i);
    correctFlags.remove_at(i);
    elementIds.remove_at(i);
    modified = true;
}

void qf6_QuestionBody::SwapElements(uint32_t i, uint32_t j) {
    // Swapping an element with itself returns before loading.
    if (i == j) return;
    EnsureLoaded();
    std::swap(texts[i], texts[j]);
    std::swap(feedback[i], feedback[j]);
    std::swap(lockCodes[i], lockCodes[j]);
    bool flag = correctFlags[i];
    correctFlags[i] = correctFlags[j];
    correctFlags[j] = flag;
    std::swap(elementIds[i], elementIds[j]);
    modified = true;
}

// The record holds an int16 upper index n, then n+1 entries of text, feedback and an int8 lock
// code, then an int16 answer, an int16 hint count with its hints, and the algorithm. Resources,
// correct flags and identifiers follow only while data remains. An older record without them
// leaves the flags false and the identifiers empty.
void qf6_QuestionBody::Read(q_lib2::q_stream& in, int32_t version, uint32_t length, int32_t questionType) {
    const uint32_t start = in.position;
    int32_t n = in.read_int16();
    if (n < 0) n = 0;
    // Each element needs at least 9 bytes: two 4-byte lengths and the lock code. With n = 3, the
    // four elements need 36 bytes before the arrays are resized.
    frame::require_bytes(in, int64_t(n) + 1, 9);  // text and feedback lengths and a lock code each
    ResizeElements(static_cast<uint32_t>(n), false);
    for (uint32_t i = 0; i <= static_cast<uint32_t>(n); ++i) {
        texts[i] = in.read_string32();
        feedback[i] = in.read_string32();
        lockCodes[i] = normal_lock(in.read_int8());
        correctFlags[i] = false;
    }
    int32_t answer = in.read_int16();
    // A negative answer is stored as 0.
    correctAnswer = static_cast<int16_t>(answer < 0 ? 0 : answer);
    int32_t h = in.read_int16();
    if (h < 0) h = 0;
    frame::require_bytes(in, h, 4);
    // Hints have lower bound 1, so they are hints[1..h], and h = 0 leaves none.
    hints.resize(1, static_cast<uint32_t>(h));
    for (uint32_t i = 1; i <= static_cast<uint32_t>(h); ++i) hints[i] = in.read_string32();
    algorithm = in.read_wstring();
    resources.clear();
    // Resources are read only while bytes of this body remain, measured from where reading started
    // against the frame length.
    if (!in.at_end() && in.position - start < length) resources.read(in, false, true);
    if (!in.at_end())
        for (uint32_t i = 0; i <= static_cast<uint32_t>(n); ++i) correctFlags[i] = in.read_int8() != 0;
    if (!in.at_end())
        for (uint32_t i = 0; i <= static_cast<uint32_t>(n); ++i) elementIds[i] = in.read_wstring();

    // The version comes from the frame. Loads from the store pass -1, so this trim never applies
    // to them. Version-1 records of these types that have more than one answer are cut to elements
    // 0 and 1.
    if (version == 1 && n > 1 &&
        (questionType == qf6_Question::kFillInTheBlank || questionType == qf6_Question::kShortAnswer ||
         questionType == qf6_Question::kMatching))
        ResizeElements(1, true);
    // A true/false question always ends with elements 1 and 2; missing ones are added empty.
    if (questionType == qf6_Question::kTrueFalse && texts.high <= 1) ResizeElements(2, true);
}

// Writes the layout that Read expects into a fresh memory stream.
void qf6_QuestionBody::Serialize(q_lib2::q_stream& out) {
    out.open_memory(std::string());
    const uint32_t n = texts.high;
    // The estimate counts 10 bytes per element for the two lengths, the lock code and the correct
    // flag. It does not count identifiers. For one element with a 10-character text, no feedback,
    // no hints and no algorithm, it is 30 bytes plus the resources. The reserve is skipped when
    // the estimate does not fit in 32 bits.
    uint64_t estimate = 2 + 4 + 2 * uint64_t(algorithm.size()) + 4 + resources.flattened_size();
    for (uint32_t i = 0; i <= n; ++i) estimate += 10 + texts[i].size() + feedback[i].size();
    for (uint32_t i = 1; i <= hints.high; ++i) estimate += 4 + hints[i].size();
    if (estimate < 0xffffffffu) out.reserve(static_cast<uint32_t>(estimate));

    out.write_int16(static_cast<int16_t>(n));
    for (uint32_t i = 0; i <= n; ++i) {
        out.write_string32(texts[i]);
        out.write_string32(feedback[i]);
        // Lock codes are normalized in the array as well as in the output.
        lockCodes[i] = normal_lock(lockCodes[i]);
        out.write_int8(static_cast<int8_t>(lockCodes[i]));
    }
    out.write_int16(correctAnswer);
    out.write_int16(static_cast<int16_t>(hints.high));
    for (uint32_t i = 1; i <= hints.high; ++i) out.write_string32(hints[i]);
    out.write_wstring(algorithm);
    resources.write(out);
    for (uint32_t i = 0; i <= n; ++i) out.write_int8(correctFlags[i] ? 1 : 0);
    for (uint32_t i = 0; i <= n; ++i) out.write_wstring(elementIds[i]);
}

void qf6_QuestionBody::WriteRecord(q_lib2::q_stream& out) {
    // Loading first lets an unloaded body be written from its file or store copy. The record uses
    // frame type 2.
    EnsureLoaded();
    q_lib2::q_stream flat;
    Serialize(flat);
    frame::write_frame(out, 2, flat);
}

void qf6_QuestionBody::EnsureLoaded() {
    if (loaded) {
        // An already loaded body only runs a RebuildChoices that is still pending.
        if (notifyPending) {
            notifyPending = false;
            owner->RebuildChoices();
        }
        return;
    }
    q_lib2::q_stream copy;
    int32_t version = -1;
    // A body parked in the store is read by its store name and gets version -1. Otherwise the file
    // stream is moved to the recorded frame start and the frame gives the version.
    if (inStore) {
        store->Read(storeName, copy);
    } else {
        fileStream->position = static_cast<uint32_t>(recordOffset);
        version = frame::read_frame(*fileStream, copy);
    }
    Read(copy, version, copy.size(), owner->type);
    // A body just read from its file or store copy counts as unchanged, so Unload does not write
    // it back until it is edited.
    modified = false;
    loaded = true;
    notifyPending = false;
    owner->RebuildChoices();
    if (owner->file) owner->file->NotifyBodyLoaded(1, static_cast<uint32_t>(owner->index));
}

void qf6_QuestionBody::Attach(q_lib2::q_stream& in, bool fromMemory) {
    qf6_File* file = owner->file;
    if (!fromMemory) {
        // For a file record, only the frame start and the file's read stream and store are kept;
        // the frame is read on the first EnsureLoaded.
        recordOffset = static_cast<int32_t>(in.position);
        if (file) {
            fileStream = file->readStream;
            store = file->swapStore;
        }
        EmptyContent();
        loaded = false;
        inStore = false;
        modified = false;
        return;
    }
    loaded = true;
    inStore = false;
    // Content read from memory exists in neither the file nor the store. It is marked modified so
    // that Unload parks it in the store.
    modified = true;
    notifyPending = false;
    q_lib2::q_stream copy;
    const int32_t version = frame::read_frame(in, copy);
    Read(copy, version, copy.size(), owner->type);
    if (file) store = file->swapStore;
    owner->RebuildChoices();
    if (file) file->NotifyBodyLoaded(1, static_cast<uint32_t>(owner->index));
}

void qf6_QuestionBody::Unload() {
    // An unmodified body is only emptied, because its file or store copy still matches.
    if (!loaded) return;
    if (modified) {
        // A body made in memory parks in its file's store like one read from the file.
        if (owner->file) store = owner->file->swapStore;
        // The store name is chosen once, from a free name based on "Q" and the index (index 12
        // gives the base "Q12"), and reused on later unloads. inStore then makes EnsureLoaded read
        // from the store instead of the file frame.
        if (storeName.empty()) storeName = frame::free_store_name(*store, "Q" + std::to_string(owner->index));
        q_lib2::q_stream flat;
        Serialize(flat);
        store->Write(storeName, flat);
        inStore = true;
    }
    EmptyContent();
    loaded = false;
}

}  // namespace q6
