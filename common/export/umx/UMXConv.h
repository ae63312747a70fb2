// UMX exam XML, version 1: the same settings, references and records as version 2, with the
// XHTML inside the elements and one writer for every question type.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/umx/umx_writer.h"

namespace qrv_conv {

class UMXConv : public UMXConv_Base {
public:
    UMXConv() : UMXConv_Base(1) {}
    ~UMXConv() override = default;

protected:
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;
    std::string HoldXhtml(const std::string& xhtml) override;
};

}  // namespace qrv_conv
