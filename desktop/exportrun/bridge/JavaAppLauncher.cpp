#include "desktop/exportrun/bridge/JavaAppLauncher.h"

#include <dlfcn.h>
#include <linux/sockios.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <set>
#include <system_error>

#include "desktop/exportrun/bridge/JavaFieldConverters.h"

#ifndef QUORVEL_BRIDGE_RESOURCES
#define QUORVEL_BRIDGE_RESOURCES ""
#endif
#ifndef QUORVEL_BUILD_JAVA_HOME
#define QUORVEL_BUILD_JAVA_HOME ""
#endif

namespace bridge {

namespace {

// The request the main thread hands to the VM thread, and what comes back.
struct RequestState {
    int kind = 0;  // 0: run main; 1: register natives
    std::string className;
    std::vector<std::string> arguments;
    const JNINativeMethod* natives = nullptr;
    int nativeCount = 0;
    int status = kBridgeOK;
    std::atomic<bool> done{false};
    std::atomic<float> progress{0.0f};
    std::atomic<int> cancelAnswer{0};
    std::mutex resultMutex;  // natives may be called on any Java thread
    std::optional<BridgeValue> result;
    std::optional<BridgeValue> fault;
};

RequestState gRequest;
// Binary semaphores: a lock taken on one thread may be released on the other. Between requests
// the main thread holds the reply lock and the VM thread waits on the request lock.
std::binary_semaphore gRequestLock{1};
std::binary_semaphore gReplyLock{1};
std::binary_semaphore gProgressLock{1};
bool gInitialized = false;
int gStartStatus = kBridgeOK;
std::set<std::string> gRegistered;
std::mutex gFolderMutex;
std::string gResourcesFolder = QUORVEL_BRIDGE_RESOURCES;

constexpr std::chrono::milliseconds kPollInterval{100};
const char kHeapLimit[] = "-Xmx512m";
// How long a request may go on after a Cancel before the caller stops waiting for it.
constexpr std::chrono::milliseconds kCancelGrace{1000};
// A cancelled request the caller stopped waiting for still runs on the VM thread; the next
// request first waits for its end.
bool gAbandoned = false;

const char kNoMainClass[] = "[JavaAppLauncher Error] Error, no main class specified.\n";

void Complain(const char* line) { std::fputs(line, stderr); }

bool IsUTF8(const std::string& text) {
    std::u16string ignored;
    return UTF8ToUTF16(text, ignored);
}

// The first folder looked in for libjvm when none held a usable one; empty after a start that
// found one. Written by the VM thread before it wakes the starter.
std::string gNoJavaFolder;

// The folder of the system's default Java as the alternatives system chose it: /usr/bin/java is
// <folder>/bin/java behind its links.
std::string AlternativesJavaHome() {
    std::error_code ec;
    const std::filesystem::path java = std::filesystem::canonical("/usr/bin/java", ec);
    if (ec || java.parent_path().filename() != "bin") return std::string();
    return java.parent_path().parent_path().string();
}

// libjvm: $JAVA_HOME's when it is set, else (or when that folder holds none that loads) the
// system's default Java, else the JDK the program was built with.
void* OpenJVM() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("JAVA_HOME"); home && *home) homes.push_back(home);
    homes.push_back("/usr/lib/jvm/default-java");
    if (std::string home = AlternativesJavaHome(); !home.empty()) homes.push_back(home);
    if (*QUORVEL_BUILD_JAVA_HOME) homes.push_back(QUORVEL_BUILD_JAVA_HOME);
    for (const std::string& home : homes) {
        const std::string path = home + "/lib/server/libjvm.so";
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib && dlsym(lib, "JNI_CreateJavaVM")) {
            gNoJavaFolder.clear();
            return lib;
        }
        if (lib) dlclose(lib);
    }
    gNoJavaFolder = homes.front();
    return nullptr;
}

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);

void DescribePending(JNIEnv* env) {
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

// Whether the pending exception is a VirtualMachineError (out of memory, stack overflow); it stays
// pending.
bool IsVirtualMachineError(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    jclass error = env->FindClass("java/lang/VirtualMachineError");
    if (!error) env->ExceptionClear();
    const bool is = error && thrown && env->IsInstanceOf(thrown, error);
    if (error) env->DeleteLocalRef(error);
    if (thrown) {
        env->Throw(thrown);
        env->DeleteLocalRef(thrown);
    }
    return is;
}

int ServeMain(JNIEnv* env) {
    jclass cls = env->FindClass(gRequest.className.c_str());
    if (!cls) {
        DescribePending(env);
        return kBridgeNoMain;
    }
    jmethodID main = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
    if (!main) {
        if (env->ExceptionCheck()) {
            DescribePending(env);
        } else {
            Complain("[JavaAppLauncher Error] No main method found in specified class.\n");
        }
        env->DeleteLocalRef(cls);
        return kBridgeNoMain;
    }
    jobjectArray args = JavaAppLauncher::NewStringArray(env, gRequest.arguments);
    if (!args) {
        DescribePending(env);
        env->DeleteLocalRef(cls);
        return kBridgeNoMain;
    }
    env->CallStaticVoidMethod(cls, main, args);
    int status = kBridgeOK;
    if (env->ExceptionCheck()) {
        // A heap or stack the request outgrew fails that request alone, without a stack trace of
        // a thousand frames; other exceptions are described.
        if (IsVirtualMachineError(env)) {
            env->ExceptionClear();
        } else {
            DescribePending(env);
        }
        status = kBridgeJavaFailed;
    }
    env->DeleteLocalRef(args);
    env->DeleteLocalRef(cls);
    return status;
}

int ServeRegistration(JNIEnv* env) {
    jclass cls = env->FindClass(gRequest.className.c_str());
    if (!cls) {
        DescribePending(env);
        return kBridgeJavaFailed;
    }
    int status = kBridgeOK;
    if (env->RegisterNatives(cls, gRequest.natives, gRequest.nativeCount) != JNI_OK) {
        DescribePending(env);
        status = kBridgeJavaFailed;
    }
    env->DeleteLocalRef(cls);
    return status;
}

// The VM thread: creates the VM, then serves requests until the process ends.
void* StartJavaVM(void* data) {
    std::unique_ptr<LaunchOptions> launch(static_cast<LaunchOptions*>(data));
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    void* lib = OpenJVM();
    auto create = lib ? reinterpret_cast<CreateJavaVMFunction>(dlsym(lib, "JNI_CreateJavaVM")) : nullptr;
    if (create) {
        std::vector<JavaVMOption> options;
        for (std::string& option : launch->options) options.push_back({option.data(), nullptr});
        // The program keeps its own handling of termination signals.
        static char reduceSignals[] = "-Xrs";
        options.push_back({reduceSignals, nullptr});
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_4;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        args.ignoreUnrecognized = JNI_TRUE;
        if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            if (vm) vm->DestroyJavaVM();
            env = nullptr;
        }
    }
    if (!env) {
        gStartStatus = kBridgeNoJava;
        gReplyLock.release();
        return nullptr;
    }
    gStartStatus = kBridgeOK;
    for (;;) {
        gReplyLock.release();
        gRequestLock.acquire();
        gRequest.status = gRequest.kind == 0 ? ServeMain(env) : ServeRegistration(env);
        gRequest.done = true;
    }
}

bool StartThread(LaunchOptions* launch) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != 0 && limit.rlim_cur != RLIM_INFINITY) {
        pthread_attr_setstacksize(&attr, static_cast<size_t>(limit.rlim_cur));
    }
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, &StartJavaVM, launch) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

// Waits until an abandoned request has ended, answering its reports with the Cancel it already
// has and asking the caller meanwhile; false when the caller cancels or the deadline passes first.
bool EndAbandoned(const BridgeProgress& progress, std::chrono::steady_clock::time_point deadline) {
    while (gAbandoned) {
        if (gReplyLock.try_acquire_for(kPollInterval)) {
            if (gRequest.done) {
                gAbandoned = false;
            } else {
                gRequestLock.release();
            }
            continue;
        }
        if (progress.function && progress.function(progress.context, 0.0f) != 0) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

}  // namespace

const JNINativeMethod JavaAppLauncher::kProgressNative = {
    const_cast<char*>("fJVMProgressCallback"), const_cast<char*>("(F)I"),
    reinterpret_cast<void*>(&fJVMProgressCallback)};
const JNINativeMethod JavaAppLauncher::kExceptionNative = {
    const_cast<char*>("fJVMSaveExceptionMessage"), const_cast<char*>("(Ljava/lang/String;)V"),
    reinterpret_cast<void*>(&fJVMSaveExceptionMessage)};
const JNINativeMethod JavaAppLauncher::kExceptionFaultNative = {
    const_cast<char*>("fJVMSaveExceptionFault"), const_cast<char*>("(ILjava/lang/String;)V"),
    reinterpret_cast<void*>(&fJVMSaveExceptionFault)};
const JNINativeMethod JavaAppLauncher::kUnsentNative = {
    const_cast<char*>("fJVMUnsentBytes"), const_cast<char*>("(Ljava/nio/channels/SocketChannel;)I"),
    reinterpret_cast<void*>(&fJVMUnsentBytes)};
const char JavaAppLauncher::kExchangeClass[] = "net/quarnhaven/bridge/BridgeExchange";

void JavaAppLauncher::SetResourcesFolder(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/') return;
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gResourcesFolder = absolutePath;
}

std::string JavaAppLauncher::ResourcesFolder() {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    return gResourcesFolder;
}

bool JavaAppLauncher::IsRunning() { return gInitialized; }

std::string JavaAppLauncher::NoJavaFolder() { return gInitialized ? std::string() : gNoJavaFolder; }

std::string JavaAppLauncher::ClassPathFor(const std::string& resourcesFolder) {
    const std::string java = resourcesFolder + "/Java/";
    std::string path = java + "net_quarnhaven_wctce4.jar:" + java + "net_quarnhaven_wctv.jar";
    // Further archives the bridge classes build on lie in Java/Extensions, taken in name order.
    std::vector<std::string> extensions;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(java + "Extensions", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jar") == 0 &&
            name.find(':') == std::string::npos) {
            extensions.push_back(name);
        }
    }
    std::sort(extensions.begin(), extensions.end());
    for (const std::string& name : extensions) path += ":" + java + "Extensions/" + name;
    return path;
}

int JavaAppLauncher::BuildClassPath() {
    if (gInitialized) return kBridgeOK;
    const std::string resources = ResourcesFolder();
    std::error_code ec;
    if (resources.empty() || resources.size() > 1024 || !std::filesystem::is_directory(resources, ec)) {
        return kBridgeNoJava;
    }
    // A heap limit that the bridges' 16 MB answers fit in many times over: a request that needs
    // more fails alone, and the program never grows past it.
    std::unique_ptr<LaunchOptions> launch =
        ParseArguments({"", kHeapLimit, "-cp", ClassPathFor(resources), "noMainClass"});
    if (!launch) return kBridgeConversionFailed;

    gReplyLock.acquire();
    gRequestLock.acquire();
    if (!StartThread(launch.get())) {
        gRequestLock.release();
        gReplyLock.release();
        return kBridgeNoJava;
    }
    launch.release();  // the VM thread owns it now
    gReplyLock.acquire();
    if (gStartStatus != kBridgeOK) {
        // Back to the state before the start, so that a later try (Java installed) may succeed.
        gRequestLock.release();
        gReplyLock.release();
        return gStartStatus;
    }
    gInitialized = true;
    return kBridgeOK;
}

int JavaAppLauncher::CallMain(const std::string& className, const std::vector<std::string>& arguments,
                              const BridgeProgress& progress, std::optional<BridgeValue>* result,
                              std::optional<BridgeValue>* fault) {
    if (result) result->reset();
    if (fault) fault->reset();
    if (!gInitialized) return kBridgeNoJava;
    if (!IsUTF8(className)) return kBridgeConversionFailed;
    for (const std::string& word : arguments) {
        if (!IsUTF8(word)) return kBridgeConversionFailed;
    }
    if (!EndAbandoned(progress, std::chrono::steady_clock::time_point::max())) return kBridgeCancelled;
    gRequest.status = kBridgeOK;
    gRequest.done = false;
    {
        std::lock_guard<std::mutex> lock(gRequest.resultMutex);
        gRequest.result.reset();
        gRequest.fault.reset();
    }
    gRequest.kind = 0;
    gRequest.className = className;
    gRequest.arguments = arguments;
    gRequest.progress = 0.0f;
    gRequest.cancelAnswer = 0;

    gRequestLock.release();
    // A wake-up is either a progress report or the end of the request; without a progress
    // function a report is answered "go on", so the Java side never waits for nothing. When the
    // Java side says nothing for a poll interval the caller is asked all the same (with 0, which
    // only polls its dialog), so its dialog lives and a Cancel is recorded for the next report
    // whatever the Java code is doing. A Cancel, once given, stands: the caller is not asked
    // again, and Java code that has not ended a grace time later is left to end on its own.
    std::optional<std::chrono::steady_clock::time_point> cancelled;
    auto ask = [&progress, &cancelled](float value) {
        if (cancelled || !progress.function) return;
        gRequest.cancelAnswer = progress.function(progress.context, value);
        if (gRequest.cancelAnswer != 0) cancelled = std::chrono::steady_clock::now();
    };
    for (;;) {
        const bool woke = gReplyLock.try_acquire_for(kPollInterval);
        if (woke && gRequest.done) break;
        ask(woke ? gRequest.progress.load() : 0.0f);
        if (woke) gRequestLock.release();
        // Silent or still reporting, Java code a grace time past a Cancel is left to end alone.
        if (cancelled && std::chrono::steady_clock::now() - *cancelled >= kCancelGrace) {
            gAbandoned = true;
            return kBridgeCancelled;
        }
    }

    int status = gRequest.status;
    std::lock_guard<std::mutex> lock(gRequest.resultMutex);
    if (status == kBridgeOK) {
        if (gRequest.cancelAnswer != 0) {
            status = kBridgeCancelled;
        } else if (gRequest.fault) {
            status = kBridgeFault;
            if (fault) *fault = std::move(gRequest.fault);
        } else if (result) {
            *result = std::move(gRequest.result);
        }
    }
    gRequest.result.reset();
    gRequest.fault.reset();
    return status;
}

int JavaAppLauncher::RegisterNatives(const std::string& className, const JNINativeMethod* table, int count) {
    if (gRegistered.count(className)) return kBridgeOK;
    if (!gInitialized) return kBridgeNoJava;
    if (!EndAbandoned({}, std::chrono::steady_clock::now() + std::chrono::seconds(5))) return kBridgeJavaFailed;
    gRequest.kind = 1;
    gRequest.className = className;
    gRequest.natives = table;
    gRequest.nativeCount = count;
    gRequest.done = false;
    gRequestLock.release();
    gReplyLock.acquire();
    // Remembered only once it worked: a failed registration is tried again next time.
    if (gRequest.status == kBridgeOK) gRegistered.insert(className);
    return gRequest.status;
}

bool JavaAppLauncher::SaveResult(BridgeValue value) {
    std::lock_guard<std::mutex> lock(gRequest.resultMutex);
    gRequest.result = std::move(value);
    return true;
}

jobjectArray JavaAppLauncher::NewStringArray(JNIEnv* env, const std::vector<std::string>& strings) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(strings.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (!array) return nullptr;
    for (size_t i = 0; i < strings.size(); ++i) {
        std::u16string units;
        if (!UTF8ToUTF16(strings[i], units)) break;
        jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
        if (!s) break;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    return array;
}

std::unique_ptr<LaunchOptions> JavaAppLauncher::ParseArguments(const std::vector<std::string>& words) {
    if (words.size() < 2) {
        Complain(kNoMainClass);
        return nullptr;
    }
    auto launch = std::make_unique<LaunchOptions>();
    size_t i = 1;
    for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
        std::string option = words[i];
        if (option.compare(0, 3, "-cp") == 0) {
            if (i + 1 >= words.size()) {
                Complain("[JavaAppLauncher Error] Error parsing class path.\n");
                Complain(kNoMainClass);
                return nullptr;
            }
            option = "-Djava.class.path=" + option.substr(3) + words[++i];
        }
        if (!IsUTF8(option)) {
            Complain("[JavaAppLauncher Error] Error parsing JVM options.\n");
            return nullptr;
        }
        launch->options.push_back(std::move(option));
    }
    if (i >= words.size()) {
        Complain(kNoMainClass);
        return nullptr;
    }
    launch->mainClass = words[i++];
    for (; i < words.size(); ++i) {
        if (!IsUTF8(words[i])) {
            Complain("[JavaAppLauncher Error] Error parsing args.\n");
            return nullptr;
        }
        launch->arguments.push_back(words[i]);
    }
    return launch;
}

}  // namespace bridge

extern "C" jint JNICALL fJVMProgressCallback(JNIEnv*, jclass, jfloat progress) {
    using namespace bridge;
    gRequest.progress = progress;
    gProgressLock.acquire();
    gReplyLock.release();
    gRequestLock.acquire();
    const jint answer = gRequest.cancelAnswer;
    gProgressLock.release();
    return answer;
}

extern "C" void JNICALL fJVMSaveExceptionMessage(JNIEnv* env, jclass cls, jstring message) {
    fJVMSaveExceptionFault(env, cls, -1, message);
}

extern "C" void JNICALL fJVMSaveExceptionFault(JNIEnv* env, jclass, jint code, jstring message) {
    using namespace bridge;
    BridgeValue fault = BridgeValue::Dictionary();
    fault.Set("/FaultCode", BridgeValue::Int32(code));
    fault.Set("/FaultString", JavaStringValue(env, message));
    std::lock_guard<std::mutex> lock(gRequest.resultMutex);
    gRequest.fault = std::move(fault);
}

extern "C" jint JNICALL fJVMUnsentBytes(JNIEnv* env, jclass, jobject channel) {
    if (!channel) return -1;
    // The channel's descriptor: JNI reaches the runtime's own accessor, or failing that its field.
    jclass cls = env->GetObjectClass(channel);
    jint fd = -1;
    jmethodID method = env->GetMethodID(cls, "getFDVal", "()I");
    if (method) {
        fd = env->CallIntMethod(channel, method);
    } else {
        env->ExceptionClear();
        jfieldID field = env->GetFieldID(cls, "fdVal", "I");
        if (field) fd = env->GetIntField(channel, field);
    }
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        fd = -1;
    }
    env->DeleteLocalRef(cls);
    if (fd < 0) return -1;
    // A connection the peer reset keeps its count: the peer never took those bytes.
    int unsent = 0;
    if (ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent < 0) return -1;
    return unsent;
}
