#include "common/export/targets/RunConversion.h"

#include <gtest/gtest.h>

#include "common/export/Conv_Base.h"

namespace {

TEST(RunConversion, NamesWithoutAvailableConverterAreNotSupported) {
    CountedPtr<q6::qf6_File> file;
    for (const char* name : {"WebCT4", "webct4", "WebCT 4", "HTML", "nonsense", ""}) {
        std::string message = "untouched";
        EXPECT_FALSE(qrv_conv::RunConversion(file, nullptr, CFSObject(), name, L"", message, nullptr)) << name;
        EXPECT_EQ(message, "Conversion type is not supported.") << name;
        EXPECT_EQ(qrv_conv::MakeConverter(name), nullptr) << name;
    }
}

}  // namespace
