// The Java VM host against our test class bridgetest/Host. One VM serves the whole process.
#include "desktop/exportrun/bridge/JavaAppLauncher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "desktop/exportrun/bridge/JavaFieldConverters.h"

using namespace bridge;

namespace {

std::atomic<int> gSawAnswer{-100};

void JNICALL SawAnswer(JNIEnv*, jclass, jint answer) { gSawAnswer = answer; }

// Reads every field of the object as the bridge services do and saves the dictionary.
void JNICALL SaveFields(JNIEnv* env, jclass cls, jobject fields) {
    BridgeValue dict = BridgeValue::Dictionary();
    int codes = 0;
    codes += StoreJavaIntField(env, cls, "count", fields, dict, "count") != 0;
    codes += StoreJavaLongField(env, cls, "size", fields, dict, "size") != 0;
    codes += StoreJavaFloatField(env, cls, "ratio", fields, dict, "ratio") != 0;
    codes += StoreJavaBooleanField(env, cls, "flag", fields, dict, "flag") != 0;
    codes += StoreJavaStringField(env, cls, "name", fields, dict, "name") != 0;
    dict.Set("calendarCode", BridgeValue::Int32(StoreJavaCalendarField(env, cls, "when", fields, dict, "when")));
    dict.Set("missingCode", BridgeValue::Int32(StoreJavaIntField(env, cls, "nosuch", fields, dict, "nosuch")));
    dict.Set("otherCodes", BridgeValue::Int32(codes));
    JavaAppLauncher::SaveResult(std::move(dict));
}

const JNINativeMethod kHostNatives[] = {
    JavaAppLauncher::kProgressNative,
    JavaAppLauncher::kExceptionNative,
    {const_cast<char*>("sawAnswer"), const_cast<char*>("(I)V"), reinterpret_cast<void*>(&SawAnswer)},
    {const_cast<char*>("saveFields"), const_cast<char*>("(Lbridgetest/Host;)V"),
     reinterpret_cast<void*>(&SaveFields)},
};

class JavaHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        JavaAppLauncher::SetResourcesFolder(QUORVEL_BRIDGE_TESTRES);
        ASSERT_EQ(JavaAppLauncher::BuildClassPath(), kBridgeOK);
        ASSERT_EQ(JavaAppLauncher::RegisterNatives("bridgetest/Host", kHostNatives, 4), kBridgeOK);
    }

    static int Run(const std::vector<std::string>& words, const BridgeProgress& progress = {},
                   std::optional<BridgeValue>* result = nullptr, std::optional<BridgeValue>* fault = nullptr) {
        std::vector<std::string> args = {"http://127.0.0.1"};
        args.insert(args.end(), words.begin(), words.end());
        return JavaAppLauncher::CallMain("bridgetest/Host", args, progress, result, fault);
    }
};

// The reports of the Java side; the host's own polls while Java is silent pass 0 and are only
// counted.
struct ProgressLog {
    std::vector<float> values;
    int polls = 0;
    int answer = 0;
    static int Report(void* context, float value) {
        auto* log = static_cast<ProgressLog*>(context);
        if (value != 0.0f) log->values.push_back(value);
        ++log->polls;
        return log->answer;
    }
};

TEST_F(JavaHost, StartsOnceAndRunsMissingClassesAsFailures) {
    EXPECT_TRUE(JavaAppLauncher::IsRunning());
    EXPECT_EQ(JavaAppLauncher::BuildClassPath(), kBridgeOK);
    EXPECT_EQ(JavaAppLauncher::CallMain("bridgetest/NoSuchClass", {"x"}, {}), kBridgeNoMain);
    // A class without main(String[]).
    EXPECT_EQ(JavaAppLauncher::CallMain("java/lang/Object", {}, {}), kBridgeNoMain);
    // Words that are no text are refused before Java sees them.
    EXPECT_EQ(Run({std::string("\xff")}), kBridgeConversionFailed);
    // The host still serves requests after all of them.
    EXPECT_EQ(Run({"nothing"}), kBridgeOK);
}

TEST_F(JavaHost, ProgressReachesTheCallerAndCancelReachesJava) {
    ProgressLog go;
    EXPECT_EQ(Run({"progress"}, {&ProgressLog::Report, &go}), kBridgeOK);
    EXPECT_EQ(go.values, (std::vector<float>{25.0f, 50.0f, 75.0f}));
    EXPECT_EQ(gSawAnswer, 0);

    ProgressLog stop;
    stop.answer = 7;
    EXPECT_EQ(Run({"progress"}, {&ProgressLog::Report, &stop}), kBridgeCancelled);
    EXPECT_LE(stop.values.size(), 1u);
    EXPECT_EQ(gSawAnswer, 7);

    // Without a progress function the reports are answered "go on".
    EXPECT_EQ(Run({"progress"}), kBridgeOK);
    EXPECT_EQ(gSawAnswer, 0);
}

// Java code that reports nothing for a while: the caller is still asked every 0.1 s, and a
// Cancel it gives meanwhile stands and reaches the Java side's next report.
TEST_F(JavaHost, TheCallerIsAskedWhileJavaIsSilent) {
    ProgressLog go;
    EXPECT_EQ(Run({"silent", "1000"}, {&ProgressLog::Report, &go}), kBridgeOK);
    EXPECT_GE(go.polls, 5);
    EXPECT_EQ(go.values, std::vector<float>{100.0f});
    EXPECT_EQ(gSawAnswer, 0);

    ProgressLog stop;
    stop.answer = -128;
    EXPECT_EQ(Run({"silent", "500"}, {&ProgressLog::Report, &stop}), kBridgeCancelled);
    EXPECT_EQ(stop.polls, 1);
    EXPECT_EQ(gSawAnswer, -128);
}

// Java code that does not end after a Cancel: the caller gets 15 a second later, and the next
// request waits for that code's end, answering its report with the Cancel.
TEST_F(JavaHost, ACancelledRequestThatGoesOnIsLeftToEnd) {
    ProgressLog stop;
    stop.answer = -128;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"silent", "3000"}, {&ProgressLog::Report, &stop}), kBridgeCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

    gSawAnswer = -100;
    ProgressLog go;
    EXPECT_EQ(Run({"progress"}, {&ProgressLog::Report, &go}), kBridgeOK);
    EXPECT_EQ(go.values, (std::vector<float>{25.0f, 50.0f, 75.0f}));
    EXPECT_EQ(gSawAnswer, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(JavaHost, SavedExceptionMessagesAndThrownExceptions) {
    std::optional<BridgeValue> result, fault;
    ASSERT_EQ(Run({"fault", "user 42"}, {}, &result, &fault), kBridgeFault);
    ASSERT_TRUE(fault.has_value());
    EXPECT_FALSE(result.has_value());
    int32_t code = 0;
    EXPECT_EQ(GetDictInt32(*fault, "/FaultCode", code), kBridgeOK);
    EXPECT_EQ(code, -1);
    wchar_t text[64];
    EXPECT_EQ(CopyDictWideString(*fault, "/FaultString", text, 64), kBridgeOK);
    EXPECT_STREQ(text, L"Disk quota exceeded: user 42");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"throw", "secret-password"}, {}, &result, &fault), kBridgeJavaFailed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("IllegalStateException"), std::string::npos);
    EXPECT_EQ(err.find("secret-password"), std::string::npos);
    EXPECT_FALSE(fault.has_value());
}

// The VM has a heap limit; a request that outgrows it fails alone, without a stack trace, and the
// VM serves the next one.
TEST_F(JavaHost, ARequestThatOutgrowsTheHeapFailsAlone) {
    gSawAnswer = -100;
    ASSERT_EQ(Run({"heap"}), kBridgeOK);
    ASSERT_GT(gSawAnswer, 0);
    ASSERT_LE(gSawAnswer, 512);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"oom"}), kBridgeJavaFailed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("OutOfMemoryError"), std::string::npos) << err;
    EXPECT_EQ(Run({"progress"}), kBridgeOK);
    EXPECT_EQ(gSawAnswer, 0);
}

TEST_F(JavaHost, RegistrationIsRememberedOnlyWhenItWorked) {
    // Registered in the set-up: a second call does not reach the VM.
    EXPECT_EQ(JavaAppLauncher::RegisterNatives("bridgetest/Host", nullptr, 0), kBridgeOK);
    static const JNINativeMethod kWrong[] = {
        {const_cast<char*>("noSuchNative"), const_cast<char*>("()V"), reinterpret_cast<void*>(&SawAnswer)}};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(JavaAppLauncher::RegisterNatives("java/lang/Runtime", kWrong, 1), kBridgeJavaFailed);
    EXPECT_EQ(JavaAppLauncher::RegisterNatives("java/lang/Runtime", kWrong, 1), kBridgeJavaFailed);
    EXPECT_EQ(JavaAppLauncher::RegisterNatives("bridgetest/Missing", kWrong, 1), kBridgeJavaFailed);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(JavaHost, FieldConvertersFillTheResultDictionary) {
    std::optional<BridgeValue> result;
    ASSERT_EQ(Run({"fields", "set"}, {}, &result), kBridgeOK);
    ASSERT_TRUE(result.has_value());
    const BridgeValue& set = *result;
    int32_t count = 0, code = 0;
    int64_t size = 0;
    float ratio = 0;
    bool flag = false;
    double when = -1;
    wchar_t name[16];
    EXPECT_EQ(GetDictInt32(set, "count", count), 1);
    EXPECT_EQ(count, 2147483647);
    EXPECT_EQ(GetDictInt64(set, "size", size), 1);
    EXPECT_EQ(size, int64_t(1) << 40);
    EXPECT_EQ(GetDictFloat(set, "ratio", ratio), 1);
    EXPECT_EQ(ratio, 0.5f);
    EXPECT_EQ(GetDictBoolean(set, "flag", flag), 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(CopyDictWideString(set, "name", name, 16), 1);
    EXPECT_STREQ(name, L"caf\u00e9 \U0001F600");
    EXPECT_EQ(GetDictDouble(set, "when", when), 1);
    EXPECT_EQ(when, 0.0);
    GetDictInt32(set, "missingCode", code);
    EXPECT_EQ(code, kFieldNotReadable);
    EXPECT_TRUE(set.Find("nosuch")->IsNull());
    GetDictInt32(set, "otherCodes", code);
    EXPECT_EQ(code, 0);

    // Empty fields arrive as null values and read back as empty; a null calendar cannot be read.
    ASSERT_EQ(Run({"fields", "empty"}, {}, &result), kBridgeOK);
    for (const char* key : {"count", "size", "ratio", "flag", "name", "when"}) {
        ASSERT_NE(result->Find(key), nullptr) << key;
        EXPECT_TRUE(result->Find(key)->IsNull()) << key;
    }
    EXPECT_EQ(GetDictInt32(*result, "count", count), 1);
    EXPECT_EQ(count, 0);
    GetDictInt32(*result, "calendarCode", code);
    EXPECT_EQ(code, kFieldNotReadable);

    ASSERT_EQ(Run({"fields", "epoch"}, {}, &result), kBridgeOK);
    EXPECT_EQ(GetDictDouble(*result, "when", when), 1);
    EXPECT_EQ(when, -978307200.0);
}

TEST(JavaHostLaunchWords, ParsesOptionsClassAndArguments) {
    auto launch = JavaAppLauncher::ParseArguments({"", "-cp", "a.jar", "noMainClass"});
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->options, std::vector<std::string>{"-Djava.class.path=a.jar"});
    EXPECT_EQ(launch->mainClass, "noMainClass");
    EXPECT_TRUE(launch->arguments.empty());

    launch = JavaAppLauncher::ParseArguments({"", "-Xrs", "Main", "-x", "y"});
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->options, std::vector<std::string>{"-Xrs"});
    EXPECT_EQ(launch->arguments, (std::vector<std::string>{"-x", "y"}));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(JavaAppLauncher::ParseArguments({""}));
    EXPECT_FALSE(JavaAppLauncher::ParseArguments({"", "-cp"}));
    EXPECT_FALSE(JavaAppLauncher::ParseArguments({"", "-cp", "a.jar"}));
    EXPECT_FALSE(JavaAppLauncher::ParseArguments({"", "Main", "\xc3"}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[JavaAppLauncher Error] Error parsing class path.\n"), std::string::npos);
    EXPECT_NE(err.find("[JavaAppLauncher Error] Error parsing args.\n"), std::string::npos);
}

TEST(JavaHostClassPath, OurArchivesThenTheExtensionsInNameOrder) {
    const std::string res = QUORVEL_BRIDGE_TESTRES;
    EXPECT_EQ(JavaAppLauncher::ClassPathFor(res),
              res + "/Java/net_quarnhaven_wctce4.jar:" + res + "/Java/net_quarnhaven_wctv.jar:" + res +
                  "/Java/Extensions/bridgetest.jar");
}

// Runs in a process of its own (a death test), so that no VM was started before. A JAVA_HOME
// that holds no VM is passed over for the system's Java.
TEST(JavaHostWithoutJava, AJavaHomeWithoutAVMFallsBackToTheSystemsJava) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string empty = ::testing::TempDir() + "/no-java-here";
    std::filesystem::create_directories(empty);
    EXPECT_EXIT(
        {
            setenv("JAVA_HOME", empty.c_str(), 1);
            JavaAppLauncher::SetResourcesFolder(QUORVEL_BRIDGE_TESTRES);
            const int first = JavaAppLauncher::BuildClassPath();
            const int again = JavaAppLauncher::BuildClassPath();
            _exit(first == 1 && again == 1 && JavaAppLauncher::IsRunning() && JavaAppLauncher::NoJavaFolder().empty()
                      ? 0
                      : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
