/*
 * Turns the Java value objects that the bridge class passes to its natives into BridgeValue
 * dictionaries, and hands each result to JavaAppLauncher::SaveResult. The readers then copy such
 * dictionaries back into the fixed-size records of the header. One table per value class lists
 * each field's Java name and kind: StoreFields walks a table to fill a dictionary, and each reader
 * names the same keys together with where each value goes. Lists are cut at a fixed length and ask
 * the progress callback every 32 elements whether to stop; a stopped conversion saves no result.
 * kWCTVServiceNatives binds each native to its Java name and signature.
 */
#include "desktop/exportrun/upload/WCTVResults.h"

#include <algorithm>

#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/bridge/JavaFieldConverters.h"

using bridge::BridgeValue;

namespace {

// Each kind picks one Store helper on the Java side and one Get or Copy helper in ReadFields;
// Calendar is read back as a double.
enum class Kind { Text, Long, Int, Float, Boolean, Calendar };

// The name serves twice: as the Java field looked up on the class and as the dictionary key it is
// stored under.
struct FieldSpec {
    const char* name;
    Kind kind;
};

// The names must match the Java field names exactly, because StoreFields looks each one up by name
// and the readers later find them by the same string as a key.
const FieldSpec kFileManagerItemFields[] = {
    {"id", Kind::Long},           {"containingFolderId", Kind::Long}, {"name", Kind::Text},
    {"lastModified", Kind::Calendar}, {"created", Kind::Calendar},  {"type", Kind::Text},
    {"owner", Kind::Text},        {"privateItem", Kind::Boolean},     {"path", Kind::Text},
};
const FieldSpec kLearningContextFields[] = {
    {"glcID", Kind::Text}, {"dirty", Kind::Boolean}, {"name", Kind::Text},   {"templID", Kind::Long},
    {"desc", Kind::Text},  {"removed", Kind::Boolean}, {"label", Kind::Text}, {"ifsID", Kind::Long},
    {"rosterID", Kind::Long},
};
const FieldSpec kSourcedIDFields[] = {{"myID", Kind::Text}, {"source", Kind::Text}};
const FieldSpec kSessionFields[] = {
    {"currentLCID", Kind::Long},   {"pass", Kind::Text},         {"uniqueID", Kind::Text},
    {"loginInsID", Kind::Text},    {"institutionID", Kind::Long}, {"screenID", Kind::Text},
    {"serverID", Kind::Long},      {"toolCode", Kind::Text},      {"productCode", Kind::Text},
    {"templateID", Kind::Long},    {"domainID", Kind::Long},      {"currentLCRole", Kind::Text},
    {"loginInsName", Kind::Text},  {"loginGlcID", Kind::Text},    {"currentDomainID", Kind::Long},
    {"user", Kind::Text},
};
const FieldSpec kSubjectFields[] = {
    {"consortiaID", Kind::Text},  {"lastName", Kind::Text},           {"firstName", Kind::Text},
    {"personID", Kind::Long},     {"remoteUserID", Kind::Text},       {"lastLogoutTime", Kind::Calendar},
    {"webctID", Kind::Text},
};
const FieldSpec kRoleFields[] = {
    {"roleDefinitionLabel", Kind::Text}, {"roleDefinitionDescription", Kind::Text},
    {"roleDefinitionID", Kind::Long},    {"roleDefinitionName", Kind::Text},
};
const FieldSpec kSummaryFields[] = {
    {"assessmentType", Kind::Text}, {"numberOfAssessmentItems", Kind::Int}, {"ident", Kind::Text},
    {"hasSubmissions", Kind::Boolean}, {"title", Kind::Text},             {"maxScore", Kind::Float},
};
const FieldSpec kLogEntryFields[] = {{"message", Kind::Text}, {"level", Kind::Int}};

template <size_t N>
void StoreFields(JNIEnv* env, jclass cls, jobject object, BridgeValue& dict, const FieldSpec (&fields)[N]) {
    // The cls passed to the Store helpers may be null when ValueClass failed; every entry of the
    // table is still visited in order.
    for (const FieldSpec& f : fields) {
        switch (f.kind) {
            case Kind::Text: bridge::StoreJavaStringField(env, cls, f.name, object, dict, f.name); break;
            case Kind::Long: bridge::StoreJavaLongField(env, cls, f.name, object, dict, f.name); break;
            case Kind::Int: bridge::StoreJavaIntField(env, cls, f.name, object, dict, f.name); break;
            case Kind::Float: bridge::StoreJavaFloatField(env, cls, f.name, object, dict, f.name); break;
            case Kind::Boolean: bridge::StoreJavaBooleanField(env, cls, f.name, object, dict, f.name); break;
            case Kind::Calendar: bridge::StoreJavaCalendarField(env, cls, f.name, object, dict, f.name); break;
        }
    }
}

// The class of our value objects, or null with the lookup's exception cleared.
jclass ValueClass(JNIEnv* env, const char* name) {
    // The class name is appended to the WCTV_VO_PACKAGE prefix. Clearing the pending exception
    // from a failed lookup lets later JNI calls in the same native run.
    const std::string path = std::string(WCTV_VO_PACKAGE) + name;
    jclass cls = env->FindClass(path.c_str());
    if (!cls && env->ExceptionCheck()) env->ExceptionClear();
    return cls;
}

// A nested value object's field: its dictionary, or null when the field is null or unreadable.
template <size_t N>
BridgeValue NestedDictionary(JNIEnv* env, jclass cls, jobject object, const char* field, jclass nestedClass,
                             const char* nestedSignature, const FieldSpec (&fields)[N]) {
    // Each missing piece gives Null rather than no key, so the reader finds the key present and
    // takes the null branch instead of returning 19.
    if (!cls || !object || !nestedClass) return BridgeValue::Null();
    // The signature must name the nested class exactly (SaveSession passes the SubjectVO
    // descriptor). A mismatch fails the lookup, and its exception is cleared.
    jfieldID id = env->GetFieldID(cls, field, nestedSignature);
    if (!id) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        return BridgeValue::Null();
    }
    jobject nested = env->GetObjectField(object, id);
    if (!nested) return BridgeValue::Null();
    BridgeValue dict = BridgeValue::Dictionary();
    StoreFields(env, nestedClass, nested, dict, fields);
    // Freed at once so that converting many objects in one native call does not pile up local
    // references.
    env->DeleteLocalRef(nested);
    return dict;
}

// The most elements of a list that a reader takes (the records of a command, the entries of a
// modification log); the rest is never converted.
constexpr jsize kMaxListRecords = 256;
// Equal to WCTVModificationLog::kEntries, so the reader never meets more log entries than the
// record has slots.
constexpr jsize kMaxLogEntries = 512;
// Elements converted between two asks whether the user cancelled.
constexpr jsize kConvertsPerPoll = 32;

// The elements of a Java array, at most max, each made by make and appended; false when the
// user cancelled meanwhile.
template <typename Make>
bool ConvertElements(JNIEnv* env, jobjectArray array, jsize max, BridgeValue& list, Make make) {
    // A null array gives an empty list. With 300 elements and max 256, only the first 256 are
    // converted.
    const jsize n = array ? std::min(env->GetArrayLength(array), max) : 0;
    for (jsize i = 0; i < n; ++i) {
        // Asks at i = 32, 64, 96 and so on, never before the first element. A nonzero answer means
        // cancelled, and the partly filled list is left for the caller to drop.
        if (i > 0 && i % kConvertsPerPoll == 0 && fJVMProgressCallback(env, nullptr, 0.0f) != 0) return false;
        jobject element = env->GetObjectArrayElement(array, i);
        // A null element keeps its place as Null, so list positions match array indices.
        list.Append(element ? make(element) : BridgeValue::Null());
        if (element) env->DeleteLocalRef(element);
    }
    return true;
}

// An array native: one dictionary per element, made by make.
template <typename Make>
void SaveArray(JNIEnv* env, jobjectArray array, Make make) {
    BridgeValue list = BridgeValue::Array();
    // Only a finished list is saved; after a cancel, nothing reaches SaveResult.
    if (ConvertElements(env, array, kMaxListRecords, list, make)) bridge::JavaAppLauncher::SaveResult(std::move(list));
}

// Copies at most 256 longs into an Int64 list and always saves it, empty when the array is null or
// its elements cannot be had. It never polls for cancel.
void SaveLongs(JNIEnv* env, jlongArray array) {
    BridgeValue list = BridgeValue::Array();
    if (array) {
        const jsize n = std::min(env->GetArrayLength(array), kMaxListRecords);
        if (jlong* values = env->GetLongArrayElements(array, nullptr)) {
            for (jsize i = 0; i < n; ++i) list.Append(BridgeValue::Int64(values[i]));
            // Mode 0 copies back and frees the buffer; the values here are only read.
            env->ReleaseLongArrayElements(array, values, 0);
        }
    }
    bridge::JavaAppLauncher::SaveResult(std::move(list));
}

// Looks up both classes and the two SourcedIDVO field IDs afresh for each context, then lets
// MakeLearningContextDictionary fill the dictionary. A failed lookup leaves that ID null, so its
// key becomes Null.
BridgeValue LearningContext(JNIEnv* env, jobject context) {
    jclass cls = ValueClass(env, "LearningCtxtVO");
    jclass sourced = ValueClass(env, "SourcedIDVO");
    jfieldID root = nullptr, own = nullptr;
    if (cls) {
        root = env->GetFieldID(cls, "rootSourcedID", "L" WCTV_VO_PACKAGE "SourcedIDVO;");
        if (!root && env->ExceptionCheck()) env->ExceptionClear();
        own = env->GetFieldID(cls, "sourcedID", "L" WCTV_VO_PACKAGE "SourcedIDVO;");
        if (!own && env->ExceptionCheck()) env->ExceptionClear();
    }
    BridgeValue dict = MakeLearningContextDictionary(env, cls, sourced, root, own, context);
    if (cls) env->DeleteLocalRef(cls);
    if (sourced) env->DeleteLocalRef(sourced);
    return dict;
}

BridgeValue FileManagerItem(JNIEnv* env, jobject item) {
    jclass cls = ValueClass(env, "FileManagerItem");
    BridgeValue dict = MakeFileManagerItemDictionary(env, cls, item);
    if (cls) env->DeleteLocalRef(cls);
    return dict;
}

// For value objects without nested objects: one class lookup and one flat dictionary per call, the
// class reference freed before returning.
template <size_t N>
BridgeValue Plain(JNIEnv* env, const char* className, jobject object, const FieldSpec (&fields)[N]) {
    jclass cls = ValueClass(env, className);
    BridgeValue dict = BridgeValue::Dictionary();
    StoreFields(env, cls, object, dict, fields);
    if (cls) env->DeleteLocalRef(cls);
    return dict;
}

// ---- natives ----

jint JNICALL SaveLearningContextList(JNIEnv* env, jclass, jobjectArray list) {
    // Every native here returns 0 whatever happened; the converted value, if any, travels only
    // through SaveResult.
    SaveArray(env, list, [&](jobject o) { return LearningContext(env, o); });
    return 0;
}

// Stores the flat SessionVO fields, then the SubjectVO under "subject". That key is Null when the
// field is null or unreadable, which ReadWCTVSession reads as a null nested value.
jint JNICALL SaveSession(JNIEnv* env, jclass, jobject session) {
    jclass cls = ValueClass(env, "SessionVO");
    jclass subject = ValueClass(env, "SubjectVO");
    BridgeValue dict = BridgeValue::Dictionary();
    StoreFields(env, cls, session, dict, kSessionFields);
    dict.Set("subject", NestedDictionary(env, cls, session, "subject", subject, "L" WCTV_VO_PACKAGE "SubjectVO;",
                                         kSubjectFields));
    if (cls) env->DeleteLocalRef(cls);
    if (subject) env->DeleteLocalRef(subject);
    bridge::JavaAppLauncher::SaveResult(std::move(dict));
    return 0;
}

jint JNICALL SaveLongArray(JNIEnv* env, jclass, jlongArray ids) {
    // Serves both the learning-context ID native and the template ID native in the table below.
    SaveLongs(env, ids);
    return 0;
}

jint JNICALL SaveLearningContext(JNIEnv* env, jclass, jobject context) {
    bridge::JavaAppLauncher::SaveResult(LearningContext(env, context));
    return 0;
}

jint JNICALL SaveRoles(JNIEnv* env, jclass, jobjectArray roles) {
    SaveArray(env, roles, [&](jobject o) { return Plain(env, "RoleVO", o, kRoleFields); });
    return 0;
}

jint JNICALL SaveObjectBank(JNIEnv* env, jclass, jstring text) {
    // The object bank arrives as one Java string and is saved as a single value, not a dictionary.
    bridge::JavaAppLauncher::SaveResult(bridge::JavaStringValue(env, text));
    return 0;
}

jint JNICALL SaveAssessmentSummaries(JNIEnv* env, jclass, jobjectArray summaries) {
    SaveArray(env, summaries, [&](jobject o) { return Plain(env, "AssessmentSummary", o, kSummaryFields); });
    return 0;
}

// Converts up to 512 LogEntry objects into "logEntries" and adds the "ident" text. logEntries
// stays Null when the class, object, field or array is missing.
jint JNICALL SaveModificationLog(JNIEnv* env, jclass, jobject log) {
    jclass cls = ValueClass(env, "ModificationLog");
    BridgeValue dict = BridgeValue::Dictionary();
    BridgeValue entries = BridgeValue::Null();
    // The field ID is only sought when there are both a class and an object, so a null log goes
    // straight to the Null entries.
    jfieldID id = cls && log ? env->GetFieldID(cls, "logEntries", "[L" WCTV_VO_PACKAGE "LogEntry;") : nullptr;
    if (!id && env->ExceptionCheck()) env->ExceptionClear();
    if (id) {
        auto array = static_cast<jobjectArray>(env->GetObjectField(log, id));
        if (array) {
            entries = BridgeValue::Array();
            const bool going =
                ConvertElements(env, array, kMaxLogEntries, entries, [&](jobject o) { return Plain(env, "LogEntry", o, kLogEntryFields); });
            env->DeleteLocalRef(array);
            // On cancel the partial dictionary is dropped and no result is saved, though the class
            // reference is still freed.
            if (!going) {
                if (cls) env->DeleteLocalRef(cls);
                return 0;
            }
        }
    }
    dict.Set("logEntries", std::move(entries));
    bridge::StoreJavaStringField(env, cls, "ident", log, dict, "ident");
    if (cls) env->DeleteLocalRef(cls);
    bridge::JavaAppLauncher::SaveResult(std::move(dict));
    return 0;
}

jint JNICALL SaveFileManagerItems(JNIEnv* env, jclass, jobjectArray items) {
    SaveArray(env, items, [&](jobject o) { return FileManagerItem(env, o); });
    return 0;
}

jint JNICALL SaveFileManagerItem(JNIEnv* env, jclass, jobject item) {
    bridge::JavaAppLauncher::SaveResult(FileManagerItem(env, item));
    return 0;
}

// ---- readers ----

// One field of a record: where a value of the kind goes.
struct FieldOut {
    const char* key;
    Kind kind;
    // Must point at the type the kind names: a wchar_t array of at least 256 for Text, int64_t for
    // Long, int32_t for Int, float, bool, or double for Calendar.
    void* out;
};

// Reads each field in turn and stops at the first code other than 1. Fields before it are filled
// and those after it are left untouched; for example, a failure on "name" in a file-manager item
// returns with id and containingFolderId already set.
int ReadFields(const BridgeValue& dict, std::initializer_list<FieldOut> fields) {
    for (const FieldOut& f : fields) {
        int code = 1;
        switch (f.kind) {
            // Text copies take 256 wide characters including the terminator, so at most 255
            // characters are kept.
            case Kind::Text: code = bridge::CopyDictWideString(dict, f.key, static_cast<wchar_t*>(f.out), 256); break;
            case Kind::Long: code = bridge::GetDictInt64(dict, f.key, *static_cast<int64_t*>(f.out)); break;
            case Kind::Int: code = bridge::GetDictInt32(dict, f.key, *static_cast<int32_t*>(f.out)); break;
            case Kind::Float: code = bridge::GetDictFloat(dict, f.key, *static_cast<float*>(f.out)); break;
            case Kind::Boolean: code = bridge::GetDictBoolean(dict, f.key, *static_cast<bool*>(f.out)); break;
            case Kind::Calendar: code = bridge::GetDictDouble(dict, f.key, *static_cast<double*>(f.out)); break;
        }
        if (code != 1) return code;
    }
    return 1;
}

// A nested dictionary: 19 when missing, 1 and nothing read when null, else its fields.
int ReadNested(const BridgeValue& dict, const char* key, std::initializer_list<FieldOut> fields, bool& wasNull) {
    const BridgeValue* nested = dict.Find(key);
    // Reset first so it never keeps the answer of an earlier call.
    wasNull = false;
    if (!nested) return 19;
    if (nested->IsNull()) {
        wasNull = true;
        return 1;
    }
    // A value that is neither Null nor a dictionary gives 9.
    if (nested->kind() != BridgeValue::Kind::Dictionary) return 9;
    return ReadFields(*nested, fields);
}

}  // namespace

// The two host exception natives come first, then eleven WCTV natives, 13 in all to match the
// declared size. Each signature is a JNI descriptor built from WCTV_VO_PACKAGE, and the
// const_casts fit JNINativeMethod's char* fields.
const JNINativeMethod kWCTVServiceNatives[13] = {
    bridge::JavaAppLauncher::kExceptionNative,
    bridge::JavaAppLauncher::kExceptionFaultNative,
    {const_cast<char*>("fJVMWCTVSaveLearningContextList"), const_cast<char*>("([L" WCTV_VO_PACKAGE "LearningCtxtVO;)I"),
     reinterpret_cast<void*>(&SaveLearningContextList)},
    {const_cast<char*>("fJVMWCTVSaveSession"), const_cast<char*>("(L" WCTV_VO_PACKAGE "SessionVO;)I"),
     reinterpret_cast<void*>(&SaveSession)},
    {const_cast<char*>("fJVMWCTVSaveLearningContextIDs"), const_cast<char*>("([J)I"),
     reinterpret_cast<void*>(&SaveLongArray)},
    {const_cast<char*>("fJVMWCTVSaveLearningContext"), const_cast<char*>("(L" WCTV_VO_PACKAGE "LearningCtxtVO;)I"),
     reinterpret_cast<void*>(&SaveLearningContext)},
    {const_cast<char*>("fJVMWCTVSaveRoles"), const_cast<char*>("([L" WCTV_VO_PACKAGE "RoleVO;)I"),
     reinterpret_cast<void*>(&SaveRoles)},
    {const_cast<char*>("fJVMWCTVSaveTemplateIDs"), const_cast<char*>("([J)I"), reinterpret_cast<void*>(&SaveLongArray)},
    {const_cast<char*>("fJVMWCTVSaveObjectBank"), const_cast<char*>("(Ljava/lang/String;)I"),
     reinterpret_cast<void*>(&SaveObjectBank)},
    {const_cast<char*>("fJVMWCTVSaveAssessmentSummaries"),
     const_cast<char*>("([L" WCTV_VO_PACKAGE "AssessmentSummary;)I"), reinterpret_cast<void*>(&SaveAssessmentSummaries)},
    {const_cast<char*>("fJVMWCTVSaveModificationLog"), const_cast<char*>("(L" WCTV_VO_PACKAGE "ModificationLog;)I"),
     reinterpret_cast<void*>(&SaveModificationLog)},
    {const_cast<char*>("fJVMWCTVSaveFileManagerItems"), const_cast<char*>("([L" WCTV_VO_PACKAGE "FileManagerItem;)I"),
     reinterpret_cast<void*>(&SaveFileManagerItems)},
    {const_cast<char*>("fJVMWCTVSaveFileManagerItem"), const_cast<char*>("(L" WCTV_VO_PACKAGE "FileManagerItem;)I"),
     reinterpret_cast<void*>(&SaveFileManagerItem)},
};

BridgeValue MakeFileManagerItemDictionary(JNIEnv* env, jclass cls, jobject item) {
    BridgeValue dict = BridgeValue::Dictionary();
    // A FileManagerItem has no nested objects; cls may be null and is passed straight to the Store
    // helpers.
    StoreFields(env, cls, item, dict, kFileManagerItemFields);
    return dict;
}

BridgeValue MakeLearningContextDictionary(JNIEnv* env, jclass cls, jclass sourcedIDClass, jfieldID root,
                                          jfieldID sourced, jobject context) {
    BridgeValue dict = BridgeValue::Dictionary();
    StoreFields(env, cls, context, dict, kLearningContextFields);
    // Both nested keys are always set: to a SourcedIDVO dictionary, or to Null when the field ID,
    // context, nested object or class is missing.
    for (const auto& [key, id] : {std::pair<const char*, jfieldID>{"rootSourcedID", root}, {"sourcedID", sourced}}) {
        jobject nested = id && context ? env->GetObjectField(context, id) : nullptr;
        if (!nested || !sourcedIDClass) {
            dict.Set(key, BridgeValue::Null());
        } else {
            BridgeValue inner = BridgeValue::Dictionary();
            StoreFields(env, sourcedIDClass, nested, inner, kSourcedIDFields);
            dict.Set(key, std::move(inner));
        }
        if (nested) env->DeleteLocalRef(nested);
    }
    return dict;
}

int ReadWCTVFileManagerItem(const BridgeValue& dict, WCTVFileManagerItem& r) {
    // Keys and kinds mirror kFileManagerItemFields, with both Calendar fields read into doubles.
    return ReadFields(dict, {{"id", Kind::Long, &r.id},
                             {"containingFolderId", Kind::Long, &r.containingFolderId},
                             {"name", Kind::Text, r.name},
                             {"lastModified", Kind::Calendar, &r.lastModified},
                             {"created", Kind::Calendar, &r.created},
                             {"type", Kind::Text, r.type},
                             {"owner", Kind::Text, r.owner},
                             {"privateItem", Kind::Boolean, &r.privateItem},
                             {"path", Kind::Text, r.path}});
}

int ReadWCTVLearningContext(const BridgeValue& dict, WCTVLearningContext& r) {
    // The flat fields come first. Each nested read runs only while every earlier step returned 1,
    // and a Null nested value returns 1 and leaves its two sourced-ID fields as they were.
    int code = ReadFields(dict, {{"glcID", Kind::Text, r.glcID},
                                 {"dirty", Kind::Boolean, &r.dirty},
                                 {"name", Kind::Text, r.name},
                                 {"templID", Kind::Long, &r.templID},
                                 {"desc", Kind::Text, r.desc},
                                 {"removed", Kind::Boolean, &r.removed},
                                 {"label", Kind::Text, r.label},
                                 {"ifsID", Kind::Long, &r.ifsID},
                                 {"rosterID", Kind::Long, &r.rosterID}});
    bool wasNull;
    if (code == 1) {
        code = ReadNested(dict, "rootSourcedID",
                          {{"myID", Kind::Text, r.rootSourcedIDMyID}, {"source", Kind::Text, r.rootSourcedIDSource}},
                          wasNull);
    }
    if (code == 1) {
        code = ReadNested(dict, "sourcedID",
                          {{"myID", Kind::Text, r.sourcedIDMyID}, {"source", Kind::Text, r.sourcedIDSource}}, wasNull);
    }
    return code;
}

int ReadWCTVSession(const BridgeValue& dict, WCTVSession& r) {
    // Mirrors SaveSession: the flat SessionVO fields, then the "subject" dictionary read into the
    // subject fields of the same record.
    int code = ReadFields(dict, {{"currentLCID", Kind::Long, &r.currentLCID},
                                 {"pass", Kind::Text, r.pass},
                                 {"uniqueID", Kind::Text, r.uniqueID},
                                 {"loginInsID", Kind::Text, r.loginInsID},
                                 {"institutionID", Kind::Long, &r.institutionID},
                                 {"screenID", Kind::Text, r.screenID},
                                 {"serverID", Kind::Long, &r.serverID},
                                 {"toolCode", Kind::Text, r.toolCode},
                                 {"productCode", Kind::Text, r.productCode},
                                 {"templateID", Kind::Long, &r.templateID},
                                 {"domainID", Kind::Long, &r.domainID},
                                 {"currentLCRole", Kind::Text, r.currentLCRole},
                                 {"loginInsName", Kind::Text, r.loginInsName},
                                 {"loginGlcID", Kind::Text, r.loginGlcID},
                                 {"currentDomainID", Kind::Long, &r.currentDomainID},
                                 {"user", Kind::Text, r.user}});
    bool wasNull;
    if (code == 1) {
        code = ReadNested(dict, "subject",
                          {{"consortiaID", Kind::Text, r.consortiaID},
                           {"lastName", Kind::Text, r.lastName},
                           {"firstName", Kind::Text, r.firstName},
                           {"personID", Kind::Long, &r.personID},
                           {"remoteUserID", Kind::Text, r.remoteUserID},
                           {"lastLogoutTime", Kind::Calendar, &r.lastLogoutTime},
                           {"webctID", Kind::Text, r.webctID}},
                          wasNull);
    }
    return code;
}

int ReadWCTVRole(const BridgeValue& dict, WCTVRole& r) {
    // Mirrors kRoleFields key for key.
    return ReadFields(dict, {{"roleDefinitionLabel", Kind::Text, r.roleDefinitionLabel},
                             {"roleDefinitionDescription", Kind::Text, r.roleDefinitionDescription},
                             {"roleDefinitionID", Kind::Long, &r.roleDefinitionID},
                             {"roleDefinitionName", Kind::Text, r.roleDefinitionName}});
}

int ReadWCTVAssessmentSummary(const BridgeValue& dict, WCTVAssessmentSummary& r) {
    // Mirrors kSummaryFields; maxScore is read as a float and numberOfAssessmentItems as a 32-bit
    // int.
    return ReadFields(dict, {{"assessmentType", Kind::Text, r.assessmentType},
                             {"numberOfAssessmentItems", Kind::Int, &r.numberOfAssessmentItems},
                             {"ident", Kind::Text, r.ident},
                             {"hasSubmissions", Kind::Boolean, &r.hasSubmissions},
                             {"title", Kind::Text, r.title},
                             {"maxScore", Kind::Float, &r.maxScore}});
}

int ReadWCTVModificationLog(const BridgeValue& dict, WCTVModificationLog& r) {
    // Walks at most kEntries elements. next counts entries that yielded both a message and a
    // level, so an element failing either leaves its slot to be overwritten by the next one. A
    // missing or non-array logEntries is skipped, and the return code is that of the ident copy
    // alone.
    const BridgeValue* entries = dict.Find("logEntries");
    if (entries && entries->kind() == BridgeValue::Kind::Array) {
        int next = 0;
        const auto& list = entries->elements();
        for (size_t i = 0; i < list.size() && i < static_cast<size_t>(WCTVModificationLog::kEntries); ++i) {
            WCTVLogEntry& entry = r.entries[next];
            // The message keeps at most 255 characters in its field of 512.
            if (bridge::CopyDictWideString(list[i], "message", entry.message, 256) != 1) continue;
            if (bridge::GetDictInt32(list[i], "level", entry.level) == 1) ++next;
        }
    }
    return bridge::CopyDictWideString(dict, "ident", r.ident, 256);
}
