// References and instructions: a small header kept in memory and a body (RTF text, algorithm,
// named resources) read on first use and parked in the file's paged store when changed.
#pragma once

#include <cstdint>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/core/q_res.h"
#include "common/core/q_stream.h"
#include "common/model/qf6_KeyValueMap.h"
#include "common/model/qf6_PagedStore.h"

namespace q_lib2 {
class q_errlog;
}

namespace q6 {

class qf6_File;
class qf6_BasicRecord;

class qf6_RecordBody {
public:
    qf6_RecordBody() = default;
    ~qf6_RecordBody();
    qf6_RecordBody(const qf6_RecordBody&) = delete;
    qf6_RecordBody& operator=(const qf6_RecordBody&) = delete;

    std::string& GetText();
    std::wstring& GetAlgorithm();

    void EnsureLoaded();
    void Unload();
    void Attach(q_lib2::q_stream& in, bool fromClipboard);
    void Read(q_lib2::q_stream& in, uint32_t length);
    void Write(q_lib2::q_stream& out);
    // Drops the content as a freshly attached body has it.
    void Empty();

    std::string text;
    std::wstring algorithm;
    q_lib2::q_res resources;
    std::string storeName;
    bool modified = true;
    bool loaded = true;
    bool parked = false;
    CountedPtr<q_lib2::q_stream> fileStream;
    CountedPtr<qf6_PagedStore> store;
    int32_t offset = 0;
    qf6_BasicRecord* owner = nullptr;
    int32_t kind = 0;
    std::string namePrefix;
    // Changes being written into the body; the file never unloads it meanwhile.
    int32_t writers = 0;
};

class qf6_BasicRecord : public qf6_KeyValueContainer, public q_lib2::q_res_resolver {
public:
    qf6_BasicRecord();
    qf6_BasicRecord(const qf6_BasicRecord&) = delete;
    qf6_BasicRecord& operator=(const qf6_BasicRecord&) = delete;

    void OnValueChanged(const std::wstring& key) override;

    std::string& get_data(const std::string& name) override;
    std::string& get_attribute(const std::string& name, const std::string& attribute) override;
    void set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                       bool silent) override;
    void list_names(BoundedArray<std::string>& out) override;
    void find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute, const std::string& value,
                           bool ignoreCase) override;
    void set_data(const std::string& name, const std::string& data) override;

    virtual void Read(q_lib2::q_stream& in, bool fromClipboard) = 0;
    // The header frame, then the body frame.
    virtual void Write(q_lib2::q_stream& out, bool forClipboard);
    // The header frame alone: a file saved with a body that cannot be read copies that body's
    // frame as the file holds it.
    void WriteHeaderFrame(q_lib2::q_stream& out, bool forClipboard);

    void SetText(const std::string& rtf);
    void SetDescription(const std::wstring& text);
    uint32_t GetTextCRC32();
    uint32_t ComputeTextCRC32();
    void UpdateTitle();
    int32_t GetAlgorithmContext(q_lib2::q_errlog* log, bool tolerant, const std::string& savedValues);
    bool HasResource(const std::string& name);
    std::string& GetResourceData(const std::string& name);
    std::string& GetResourceAttribute(const std::string& name, const std::string& attribute);
    void SetResourceData(const std::string& name, const std::string& data);
    void SetResourceAttribute(const std::string& name, const std::string& attribute, const std::string& value);
    void WriteResources(q_lib2::q_stream& out);
    void SetModified();
    void ReleaseAlgorithmContext();
    void WriteToStream(q_lib2::q_stream& out);
    void ReadFromStream(q_lib2::q_stream& in);

    std::wstring description;
    std::wstring title;
    std::wstring originId;
    std::wstring originFileName;
    std::wstring originNumber;
    int32_t changeMask = -1;
    qf6_KeyValueMap values;
    qf6_RecordBody body;
    int32_t position = 0;
    int32_t index = 0;
    qf6_File* owner = nullptr;
    bool modified = false;
    int32_t algorithmContext = 0;

protected:
    ~qf6_BasicRecord() = default;
    // The header fields every record starts and ends with; a subclass puts its own between.
    void ReadHead(q_lib2::q_stream& in, q_lib2::q_stream& header);
    void ReadTail(q_lib2::q_stream& in, q_lib2::q_stream& header, bool fromClipboard);
    // What a subclass writes between the description and title and the origin.
    virtual void WriteOwnFields(q_lib2::q_stream&) const {}
};

class qf6_Reference final : public qf6_BasicRecord {
public:
    qf6_Reference();
    ~qf6_Reference() = default;

    void Read(q_lib2::q_stream& in, bool fromClipboard) override;

    void SetOptionA(bool value);
    void SetOptionB(bool value);
    void SetSubNumbering(bool value);
    void SetSubNumberStyle(int32_t style);

    bool separateGroup = false;
    bool fixedOrder = false;
    bool subNumbering = false;
    int32_t subNumberStyle = 1;
    // Set while a print job leaves the reference out (none of its questions is printed).
    bool printMark = false;

private:
    void WriteOwnFields(q_lib2::q_stream& header) const override;
};

class qf6_Instruction final : public qf6_BasicRecord {
public:
    qf6_Instruction();
    ~qf6_Instruction() = default;

    void Read(q_lib2::q_stream& in, bool fromClipboard) override;
};

}  // namespace q6
