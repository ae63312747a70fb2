// JavaAppLauncher: the Java VM inside the process. The VM starts once, on a thread of its own,
// at the first upload; the main thread hands it one request at a time (run a class's static
// main(String[]), or register native methods on a class) and waits, answering the Java side's
// progress reports through the caller's progress function. Results come back through native
// callbacks as BridgeValues.
#pragma once

#include <jni.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/exportrun/bridge/BridgeStatus.h"
#include "desktop/exportrun/bridge/BridgeValue.h"

namespace bridge {

// The VM's start options and the words after them.
struct LaunchOptions {
    std::vector<std::string> options;  // UTF-8
    std::string mainClass;
    std::vector<std::string> arguments;
};

class JavaAppLauncher {
public:
    // Starts the VM thread and returns when the VM is ready: 1 (also at once when it already
    // runs), 20 when the resources folder or the VM is not available, 18 when the launch words
    // cannot be parsed. libjvm is taken from $JAVA_HOME when that is set and holds one, else from
    // the system's default Java, else from the JDK the program was built with.
    static int BuildClassPath();

    // After a start that found no usable libjvm: the first folder looked in ($JAVA_HOME when set,
    // else the system's default Java); empty otherwise.
    static std::string NoJavaFolder();

    // Runs className's (with "/" separators) static main(String[]) with the words (UTF-8) and
    // waits for it, asking the progress function at every report of the Java side and at least
    // every 0.1 s. 15 when the progress function answered non-zero, 23 with the fault handed
    // over when the Java side saved one, else the request's status with its result.
    static int CallMain(const std::string& className, const std::vector<std::string>& arguments,
                        const BridgeProgress& progress, std::optional<BridgeValue>* result = nullptr,
                        std::optional<BridgeValue>* fault = nullptr);

    // Registers the natives on the class, once per class name (only a registration that
    // succeeded is remembered). The table must outlive the call.
    static int RegisterNatives(const std::string& className, const JNINativeMethod* table, int count);

    // Stores the value as the running request's result; for native callbacks.
    static bool SaveResult(BridgeValue value);

    static jobjectArray NewStringArray(JNIEnv* env, const std::vector<std::string>& strings);
    static std::unique_ptr<LaunchOptions> ParseArguments(const std::vector<std::string>& words);

    // The class path of our bridge archives below the resources folder.
    static std::string ClassPathFor(const std::string& resourcesFolder);

    // The folder that holds "Java/" with the bridge archives: the program's installed data
    // folder unless set (tests set their own) before the VM starts.
    static void SetResourcesFolder(const std::string& absolutePath);
    static std::string ResourcesFolder();

    static bool IsRunning();

    // The host's natives, for the bridge classes' tables.
    static const JNINativeMethod kProgressNative;
    static const JNINativeMethod kExceptionNative;
    static const JNINativeMethod kExceptionFaultNative;
    // The bytes of a bridge transfer its server has not acknowledged (class kExchangeClass).
    static const JNINativeMethod kUnsentNative;
    static const char kExchangeClass[];
};

}  // namespace bridge

// The natives the Java side calls: a progress value from 0 to 100 (answer 0 = go on), and the
// message of an exception it gives up on, with the fault code -1 or with a code of its own (the
// SOAP client's codes for a time-out and for a server that cannot be reached).
extern "C" jint JNICALL fJVMProgressCallback(JNIEnv* env, jclass cls, jfloat progress);
extern "C" void JNICALL fJVMSaveExceptionMessage(JNIEnv* env, jclass cls, jstring message);
extern "C" void JNICALL fJVMSaveExceptionFault(JNIEnv* env, jclass cls, jint code, jstring message);
// The bytes a connection's peer has not acknowledged yet, so that a transfer counts what the
// server took rather than what the system buffered: -1 when the channel's socket cannot be
// reached or is no TCP connection. A connection the peer reset keeps the count of what it never
// took.
extern "C" jint JNICALL fJVMUnsentBytes(JNIEnv* env, jclass cls, jobject channel);
