#include "common/export/targets/RunConversion.h"

#include <gtest/gtest.h>

#include "common/export/Conv_Base.h"
#include "common/export/blackboard/BBConv.h"
#include "common/export/html/HTMLConv.h"
#include "common/export/moodle/MoodleConv.h"
#include "common/export/text/PageOutConv.h"
#include "common/export/text/WebCTConv.h"
#include "common/export/umx/UMX2Conv.h"
#include "common/export/umx/UMXConv.h"

namespace {

TEST(RunConversion, NamesWithoutAvailableConverterAreNotSupported) {
    CountedPtr<q6::qf6_File> file;
    for (const char* name : {"WebCT4", "webct4", "WebCT 4", "nonsense", ""}) {
        std::string message = "untouched";
        EXPECT_FALSE(qrv_conv::RunConversion(file, nullptr, CFSObject(), name, L"", message, nullptr)) << name;
        EXPECT_EQ(message, "Conversion type is not supported.") << name;
        EXPECT_EQ(qrv_conv::MakeConverter(name), nullptr) << name;
    }
}

TEST(RunConversion, BuiltTargetsMakeTheirConverters) {
    for (const char* name : {"UMX", "umx", "Umx"})
        EXPECT_NE(dynamic_cast<qrv_conv::UMXConv*>(qrv_conv::MakeConverter(name).get()), nullptr) << name;
    for (const char* name : {"UMX2", "umx2"})
        EXPECT_NE(dynamic_cast<qrv_conv::UMX2Conv*>(qrv_conv::MakeConverter(name).get()), nullptr) << name;
    EXPECT_NE(dynamic_cast<qrv_conv::BBConv*>(qrv_conv::MakeConverter("bb").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::BB6Conv*>(qrv_conv::MakeConverter("BB6").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::MoodleConv*>(qrv_conv::MakeConverter("Moodle").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::HTMLConv*>(qrv_conv::MakeConverter("html").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::PageOutConv*>(qrv_conv::MakeConverter("PageOut").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::WebCTConv*>(qrv_conv::MakeConverter("WEBCT").get()), nullptr);
}

}  // namespace
