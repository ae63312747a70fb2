/*
 * Holds a question file's identity texts and title, and marks itself and its owning qf6_File
 * modified when one of them really changes. Attribute edits come back through OnValueChanged. The
 * title shown falls back from the override to the stored title to the file name. Write and Read
 * carry the record in a version-2 frame, and Read takes the title only from versions above 1.
 */
#include "common/model/qf6_FileInfo.h"

#include "common/core/q_path.h"
#include "common/core/q_stream.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Name.h"
#include "common/model/qf6_frame.h"

namespace q6 {

// The attribute map calls back into this object on its changes, which is how attribute edits reach
// the modified flags.
qf6_FileInfo::qf6_FileInfo() { attributes.owner = this; }

void qf6_FileInfo::OnValueChanged(const std::wstring&) { SetModified(); }

// Marking the owning file as well lets the file see a change here without asking this object; with
// no owner only this flag is set.
void qf6_FileInfo::SetModified() {
    modified = true;
    if (owner) owner->modified = true;
}

// The display-only override wins, then the stored title, then the base name of the owner's file
// spec (".../Chapter 3.qf" gives "Chapter 3"); with neither title nor owner the result is empty.
std::wstring qf6_FileInfo::GetTitle() const {
    if (!titleOverride.empty()) return titleOverride;
    if (!title.empty()) return title;
    if (!owner) return std::wstring();
    return q_lib2::q_path(owner->fileSpec).base_name();
}

void qf6_FileInfo::SetName(const std::wstring& text, bool isOverride) {
    // The bank descriptor reads a chapter's name back without line breaks or outer blanks; the
    // title it is matched with is kept the same way.
    const std::wstring name = StoredName(text);
    // The override lives in memory only: Write never stores it and setting it marks nothing
    // modified.
    if (isOverride) {
        titleOverride = name;
        return;
    }
    // An unchanged name returns early, so setting the same title again does not mark the file
    // modified.
    if (name == title) return;
    title = name;
    SetModified();
}

void qf6_FileInfo::SetIdentifier(const std::wstring& text) {
    if (text == identifier) return;
    identifier = text;
    SetModified();
}

void qf6_FileInfo::GetProperties(CFSObject& file, std::wstring& outTitle, std::wstring& outOverride) const {
    if (owner) file = owner->fileSpec;
    outTitle = title;
    outOverride = titleOverride;
}

// Copies the spec and both titles as given, without StoredName and without marking modified, so a
// file can be re-pointed and get its titles back unchanged.
void qf6_FileInfo::SetProperties(const CFSObject& file, const std::wstring& newTitle,
                                 const std::wstring& newOverride) {
    if (owner) owner->fileSpec = file;
    title = newTitle;
    titleOverride = newOverride;
}

// The fields go into a memory body first so that write_frame can put them out as one framed
// record, with the title after the attributes.
void qf6_FileInfo::Write(q_lib2::q_stream& out) const {
    q_lib2::q_stream body;
    body.open_memory(std::string());
    body.write_wstring(identifier);
    body.write_wstring(extraText);
    body.write_wstring(algorithmDefinition);
    attributes.Write(body, true);
    body.write_wstring(title);
    frame::write_frame(out, 2, body);
}

// read_frame takes the whole framed body, so bytes a longer record adds after the known fields are
// skipped with it. A version-1 frame leaves title as it was, and titleOverride is never touched.
void qf6_FileInfo::Read(q_lib2::q_stream& in) {
    q_lib2::q_stream body;
    const int32_t version = frame::read_frame(in, body);
    identifier = body.read_wstring();
    extraText = body.read_wstring();
    algorithmDefinition = body.read_wstring();
    attributes.Read(body);
    if (version > 1) title = body.read_wstring();
    modified = false;
}

void qf6_FileInfo::Reset() {
    identifier.clear();
    extraText.clear();
    algorithmDefinition.clear();
    attributes.Clear();
    title.clear();
    titleOverride.clear();
    modified = false;
}

}  // namespace q6
