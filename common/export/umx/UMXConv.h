// UMX exam XML, version 1: the same settings, references and records as version 2, with the
// XHTML inside the elements and one writer for every question type.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace qrv_conv {

class UMXConv : public HTMLConv_Base {
public:
    UMXConv() = default;
    ~UMXConv() override = default;

    std::string GetScrambleRange(uint32_t index);

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;
    bool WriteInstruction(uint32_t index) override;

private:
    // One line: the element around XHTML made fit for XML.
    void WriteXhtmlLine(const char* name, const std::string& rtf);
};

}  // namespace qrv_conv
