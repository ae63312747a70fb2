/*
 * Keeps a reference's or instruction's small header in memory and loads its body (RTF text,
 * algorithm definition, named resources) only when first used. Attach records where the body frame
 * sits in the file. EnsureLoaded reads the body from there, or from the file's paged store once it
 * has been parked. Unload writes a changed body into that store and drops the content. Every
 * resource call on the record loads the body first and marks the record and its file modified on
 * change. A record serializes as a header frame followed by a body frame; the two subclasses
 * differ only in the fields between the title and the origin.
 */
#include "common/model/qf6_BasicRecord.h"

#include <exception>

#include "common/algorithm/q6_alg_handles.h"
#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_crc.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_frame.h"
#include "common/textconv/rtf_to_txt.h"

namespace q6 {

namespace {

// The text's checksum is kept under this key in the record's values; OnValueChanged ignores it, so
// storing a checksum never sets change bit 0x100.
const std::wstring kCrcKey = L"_CRC32";

}  // namespace

// ---- body ----

qf6_RecordBody::~qf6_RecordBody() {
    // Only a parked body with a name has an entry in the store. Any failure is swallowed because a
    // destructor must not throw.
    if (!parked || storeName.empty()) return;
    try {
        store->Remove(storeName);
    } catch (...) {
        // The store is a scratch file deleted with its question file; a stale entry costs nothing.
    }
}

// Returns a reference into the loaded body; writing through it does not set modified, whereas
// SetText does.
std::string& qf6_RecordBody::GetText() {
    EnsureLoaded();
    return text;
}

std::wstring& qf6_RecordBody::GetAlgorithm() {
    EnsureLoaded();
    return algorithm;
}

// Clears content only; the loaded, modified and parked flags are left for the caller to set.
void qf6_RecordBody::Empty() {
    text.clear();
    algorithm.clear();
    resources.clear();
}

// A parked body reads its entry by name, and any other body reads the frame at the offset Attach
// recorded. Afterwards modified is false because the content matches its source, and the owning
// file is told which kind and index was loaded.
void qf6_RecordBody::EnsureLoaded() {
    if (loaded) return;
    q_lib2::q_stream copy;
    if (parked) {
        store->Read(storeName, copy);
    } else {
        // The file stream is shared by every record of the file, so each read seeks to its own
        // offset first.
        fileStream->position = static_cast<uint32_t>(offset);
        frame::read_frame(*fileStream, copy);
    }
    Read(copy, copy.size());
    modified = false;
    loaded = true;
    if (owner && owner->owner) owner->owner->NotifyBodyLoaded(kind, static_cast<uint32_t>(owner->index));
}

// Resources are read only if bytes remain and fewer than length bytes were consumed since start,
// so a body holding just text and algorithm loads with no resources.
void qf6_RecordBody::Read(q_lib2::q_stream& in, uint32_t length) {
    const uint32_t start = in.position;
    text = in.read_string32();
    algorithm = in.read_wstring();
    resources.clear();
    if (!in.at_end() && in.position - start < length) resources.read(in, false, true);
}

// The reservation is 8 bytes, the text bytes, two per algorithm character and the flattened
// resources; a 10-byte text and 5-character algorithm reserve 28 plus the resources.
void qf6_RecordBody::Write(q_lib2::q_stream& out) {
    out.open_memory(std::string());
    out.reserve(static_cast<uint32_t>(8 + text.size() + 2 * algorithm.size()) + resources.flattened_size());
    out.write_string32(text);
    out.write_wstring(algorithm);
    resources.write(out);
}

// An unmodified body is simply dropped, since it can be read again from the file or its existing
// store entry.
void qf6_RecordBody::Unload() {
    if (!loaded) return;
    if (modified) {
        // A body made in memory parks in its file's store like one read from the file.
        if (owner && owner->owner) store = owner->owner->swapStore;
        // A name, once given, is reused, so later unloads overwrite the same entry. The candidate
        // is the prefix plus the record index, such as "R3", and free_store_name picks another
        // name when that one is taken.
        if (storeName.empty())
            storeName = frame::free_store_name(*store, namePrefix + std::to_string(owner ? owner->index : 0));
        q_lib2::q_stream flat;
        Write(flat);
        store->Write(storeName, flat);
        parked = true;
    }
    Empty();
    loaded = false;
}

// For a file read, only the frame's offset is remembered and the body stays unloaded; this path
// does not advance the stream past the frame.
void qf6_RecordBody::Attach(q_lib2::q_stream& in, bool fromClipboard) {
    qf6_File* file = owner ? owner->owner : nullptr;
    if (!fromClipboard) {
        offset = static_cast<int32_t>(in.position);
        if (file) {
            fileStream = file->readStream;
            store = file->swapStore;
        }
        Empty();
        loaded = false;
        modified = false;
        parked = false;
        return;
    }
    // Clipboard content has no file copy to reload from, so it is read at once and marked
    // modified; parked is false, so a later Unload writes it into the store.
    loaded = true;
    modified = true;
    parked = false;
    q_lib2::q_stream copy;
    frame::read_frame(in, copy);
    Read(copy, copy.size());
    if (file) {
        store = file->swapStore;
        file->NotifyBodyLoaded(kind, static_cast<uint32_t>(owner->index));
    }
}

// ---- record ----

qf6_BasicRecord::qf6_BasicRecord() {
    // Wired here so value changes and body loads report back to this record.
    values.owner = this;
    body.owner = this;
}

// Any key other than the checksum sets bit 0x100 in changeMask.
void qf6_BasicRecord::OnValueChanged(const std::wstring& key) {
    if (key == kCrcKey) return;
    changeMask |= 0x100;
    SetModified();
}

void qf6_BasicRecord::SetModified() {
    modified = true;
    if (owner) owner->modified = true;
}

std::string& qf6_BasicRecord::get_data(const std::string& name) {
    body.EnsureLoaded();
    return body.resources.get_data(name);
}

std::string& qf6_BasicRecord::get_attribute(const std::string& name, const std::string& attribute) {
    body.EnsureLoaded();
    return body.resources.get_attribute(name, attribute);
}

// The non-silent path marks the body, record and file modified. The silent path changes the
// resource and marks nothing.
void qf6_BasicRecord::set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                                    bool silent) {
    if (!silent) {
        SetResourceAttribute(name, attribute, value);
        return;
    }
    body.EnsureLoaded();
    body.resources.set_attribute(name, attribute, value, true);
}

void qf6_BasicRecord::list_names(BoundedArray<std::string>& out) {
    body.EnsureLoaded();
    body.resources.list_names(out);
}

void qf6_BasicRecord::find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute,
                                        const std::string& value, bool ignoreCase) {
    body.EnsureLoaded();
    body.resources.find_by_attribute(out, attribute, value, ignoreCase);
}

void qf6_BasicRecord::set_data(const std::string& name, const std::string& data) { SetResourceData(name, data); }

bool qf6_BasicRecord::HasResource(const std::string& name) {
    body.EnsureLoaded();
    return body.resources.has_resource(name);
}

std::string& qf6_BasicRecord::GetResourceData(const std::string& name) { return get_data(name); }

std::string& qf6_BasicRecord::GetResourceAttribute(const std::string& name, const std::string& attribute) {
    return get_attribute(name, attribute);
}

// Marking the body modified makes Unload park it instead of dropping it.
void qf6_BasicRecord::SetResourceData(const std::string& name, const std::string& data) {
    body.EnsureLoaded();
    body.resources.set_data(name, data);
    body.modified = true;
    SetModified();
}

void qf6_BasicRecord::SetResourceAttribute(const std::string& name, const std::string& attribute,
                                           const std::string& value) {
    body.EnsureLoaded();
    body.resources.set_attribute(name, attribute, value, false);
    body.modified = true;
    SetModified();
}

void qf6_BasicRecord::SetText(const std::string& rtf) {
    // The title's converter asks for pictures while it reads the new text in place.
    const frame::body_write<qf6_RecordBody> writing(body);
    // Equal text returns with no flag set, so repeating the same text leaves the record
    // unmodified.
    if (body.text == rtf) return;
    body.text = rtf;
    body.modified = true;
    changeMask |= 1;
    // The title and checksum are refreshed from the new text before the record is marked; bit 1 of
    // changeMask records a text change.
    UpdateTitle();
    ComputeTextCRC32();
    SetModified();
}

void qf6_BasicRecord::SetDescription(const std::wstring& text) {
    // The comparison is skipped when the record is already modified, so the description is
    // assigned and the file is marked again.
    if (!modified && text == description) return;
    description = text;
    SetModified();
}

void qf6_BasicRecord::UpdateTitle() {
    body.EnsureLoaded();
    // The record passes itself as resolver so the converter can fetch pictures from its resources.
    std::wstring plain = q_parse::rtf_to_plain_wide(body.text, this, true, false);
    // The text is cut to 256 characters before trimming, so leading spaces count: two leading
    // spaces and 300 letters give a 254-letter title.
    if (plain.size() > 256) plain.resize(256);
    plain = q_lib2::trim(plain);
    if (plain == title) return;
    title = plain;
    SetModified();
}

uint32_t qf6_BasicRecord::ComputeTextCRC32() {
    body.EnsureLoaded();
    // CRC-32 with initial value 0xFFFFFFFF and final inversion. The text "123456789" gives
    // 0xCBF43926, which is stored as the signed decimal "-873187034".
    const uint32_t crc = ~q_lib2::crc32_update(0xFFFFFFFFu, body.text.data(), static_cast<int32_t>(body.text.size()));
    values.SetValue(kCrcKey, q_lib2::int_to_string<std::wstring>(static_cast<int32_t>(crc)));
    return crc;
}

uint32_t qf6_BasicRecord::GetTextCRC32() {
    const std::wstring& stored = values.GetValue(kCrcKey);
    // An empty value means none was stored; the cast back to uint32_t restores the negative
    // decimal's bits.
    if (!stored.empty()) return static_cast<uint32_t>(q_lib2::string_to_int(stored));
    return ComputeTextCRC32();
}

int32_t qf6_BasicRecord::GetAlgorithmContext(q_lib2::q_errlog* log, bool tolerant, const std::string& savedValues) {
    // The saved values are checked as XML before the current context is released, so malformed
    // text throws and leaves the existing context in place. Non-empty saved values always force a
    // new context.
    if (!savedValues.empty()) {
        const frame::xml_doc_ptr check(new q_lib2::q_xml_doc());
        check->load(savedValues, L"ContextXML");  // refuses text that is not well-formed
        algorithmContext = q6_alg::context_release(algorithmContext);
    }
    if (algorithmContext != 0) return algorithmContext;
    body.EnsureLoaded();
    const std::wstring definition = body.algorithm;
    // Setting -1 first makes a reentrant call return -1 at the check above instead of creating a
    // second context.
    algorithmContext = -1;
    q_lib2::q_res_resolver* resolver = this;
    try {
        const int32_t parent = owner ? owner->GetAlgorithmContext(log, tolerant) : 0;
        algorithmContext = q6_alg::context_create(parent, definition, log, savedValues);
        // The record is attached as user data so the algorithm can resolve resources through it.
        q6_alg::context_set_user_data(algorithmContext, resolver);
    } catch (...) {
        // If creating from the definition fails, an empty context on the owner's tolerant parent
        // is tried with no log. A failure there is ignored, and the first error is rethrown unless
        // tolerant, so a tolerant call whose fallback also fails returns -1.
        const std::exception_ptr first = std::current_exception();
        try {
            const int32_t parent = owner ? owner->GetAlgorithmContext(nullptr, true) : 0;
            algorithmContext = q6_alg::context_create(parent, std::string(), nullptr, std::string());
            q6_alg::context_set_user_data(algorithmContext, resolver);
        } catch (...) {
        }
        if (!tolerant) std::rethrow_exception(first);
    }
    return algorithmContext;
}

// context_release's result is stored, and the tests show it is 0.
void qf6_BasicRecord::ReleaseAlgorithmContext() { algorithmContext = q6_alg::context_release(algorithmContext); }

void qf6_BasicRecord::WriteResources(q_lib2::q_stream& out) {
    body.EnsureLoaded();
    q_lib2::q_stream flat;
    body.Write(flat);
    // The whole body, including text and algorithm, goes in a version-1 frame.
    frame::write_frame(out, 1, flat);
}

void qf6_BasicRecord::WriteToStream(q_lib2::q_stream& out) {
    out.open_memory(std::string());
    Write(out, true);
}

void qf6_BasicRecord::ReadFromStream(q_lib2::q_stream& in) {
    body.EnsureLoaded();
    Read(in, true);
}

// Reads the header frame into header; the subclass then reads its own fields from it, and ReadTail
// reads the rest.
void qf6_BasicRecord::ReadHead(q_lib2::q_stream& in, q_lib2::q_stream& header) {
    frame::read_frame(in, header);  // the version is not tested
    description = header.read_wstring();
    title = header.read_wstring();
}

void qf6_BasicRecord::ReadTail(q_lib2::q_stream& in, q_lib2::q_stream& header, bool fromClipboard) {
    originId = header.read_wstring();
    originFileName = header.read_wstring();
    originNumber = header.read_wstring();
    changeMask = header.read_int32();
    values.Read(header);
    // By now in is positioned just past the header frame, at the start of the body frame.
    body.Attach(in, fromClipboard);
}

void qf6_BasicRecord::WriteHeaderFrame(q_lib2::q_stream& out, bool forClipboard) {
    q_lib2::q_stream header;
    header.open_memory(std::string());
    header.write_wstring(description);
    header.write_wstring(title);
    WriteOwnFields(header);
    header.write_wstring(originId);
    header.write_wstring(originFileName);
    header.write_wstring(originNumber);
    header.write_int32(changeMask);
    // With true, temporary keys such as "_vqz" are left out, so they survive only until the record
    // changes, except in the clipboard form, which always keeps them.
    values.Write(header, modified && !forClipboard);
    frame::write_frame(out, 1, header);
}

void qf6_BasicRecord::Write(q_lib2::q_stream& out, bool forClipboard) {
    WriteHeaderFrame(out, forClipboard);
    WriteResources(out);
}

// ---- reference ----

qf6_Reference::qf6_Reference() {
    // Kind 2 is passed to NotifyBodyLoaded, and prefix "R" names parked entries such as "R3".
    body.kind = 2;
    body.namePrefix = "R";
}

void qf6_Reference::Read(q_lib2::q_stream& in, bool fromClipboard) {
    q_lib2::q_stream h;
    ReadHead(in, h);
    separateGroup = h.read_int8() != 0;
    fixedOrder = h.read_int8() != 0;
    // Five bytes precede the style, and the two middle ones carry nothing.
    h.read_int8();  // two reserved bytes
    h.read_int8();
    subNumbering = h.read_int8() != 0;
    subNumberStyle = h.read_int32();
    // A stored style of 0 reads as 1.
    if (subNumberStyle == 0) subNumberStyle = 1;
    ReadTail(in, h, fromClipboard);
}

void qf6_Reference::WriteOwnFields(q_lib2::q_stream& h) const {
    h.write_int8(separateGroup ? 1 : 0);
    h.write_int8(fixedOrder ? 1 : 0);
    h.write_int8(0);
    h.write_int8(0);
    h.write_int8(subNumbering ? 1 : 0);
    h.write_int32(subNumberStyle);
}

void qf6_Reference::SetOptionA(bool value) {
    if (value == separateGroup) return;
    separateGroup = value;
    // Both options share change bit 0x80; sub-numbering changes set no bit but make the file
    // renumber questions.
    changeMask |= 0x80;
    SetModified();
}

void qf6_Reference::SetOptionB(bool value) {
    if (value == fixedOrder) return;
    fixedOrder = value;
    changeMask |= 0x80;
    SetModified();
}

void qf6_Reference::SetSubNumbering(bool value) {
    if (value == subNumbering) return;
    subNumbering = value;
    if (owner) owner->RenumberQuestions();
    SetModified();
}

void qf6_Reference::SetSubNumberStyle(int32_t style) {
    // Styles above 2 are ignored; 0 and negatives pass this check, and a stored 0 reads back as 1.
    if (style > 2 || style == subNumberStyle) return;
    subNumberStyle = style;
    if (owner) owner->RenumberQuestions();
    SetModified();
}

// ---- instruction ----

qf6_Instruction::qf6_Instruction() {
    // Kind 3, with prefix "I" for parked entries.
    body.kind = 3;
    body.namePrefix = "I";
}

// An instruction has no fields of its own between the head and the tail.
void qf6_Instruction::Read(q_lib2::q_stream& in, bool fromClipboard) {
    q_lib2::q_stream h;
    ReadHead(in, h);
    ReadTail(in, h, fromClipboard);
}

}  // namespace q6
