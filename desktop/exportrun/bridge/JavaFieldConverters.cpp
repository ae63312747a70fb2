/*
 * Copies single fields of a Java object into keyed entries of a BridgeValue dictionary through
 * JNI. Each Store function first resolves the field id by name and JNI type signature. A null
 * object or a failed lookup stores the null value and returns kFieldNotReadable. The four
 * primitive kinds share one template that reads the field with the matching JNIEnv getter, while
 * strings and calendars read an object field, convert it and delete the local references they
 * created. Pending Java exceptions from lookups and calls are cleared before returning.
 */
#include "desktop/exportrun/bridge/JavaFieldConverters.h"

namespace bridge {

namespace {

// The field's id, or null with the lookup's exception cleared.
jfieldID FieldID(JNIEnv* env, jclass cls, const char* field, const char* signature) {
    // The signature is not checked here; each caller passes a fixed one.
    if (!env || !cls || !field) return nullptr;
    jfieldID id = env->GetFieldID(cls, field, signature);
    // GetFieldID raises NoSuchFieldError when the name or signature does not match; clearing it
    // keeps later JNI calls from running with an exception pending.
    if (!id && env->ExceptionCheck()) env->ExceptionClear();
    return id;
}

// The key is overwritten with the null value so that no earlier entry survives a failed read, and
// the code is passed through so callers can fail in one line.
OSErr Fail(BridgeValue& dict, const std::string& key, OSErr code) {
    dict.Set(key, BridgeValue::Null());
    return code;
}

// A primitive field: an empty value (0, false) is stored as the null value.
template <typename T>
OSErr StorePrimitive(JNIEnv* env, jclass cls, const char* field, const char* signature, jobject object,
                     BridgeValue& dict, const std::string& key, T (JNIEnv::*get)(jobject, jfieldID),
                     BridgeValue (*make)(T)) {
    // The object is checked before the lookup, so a missing object also reports kFieldNotReadable
    // without any JNI call being made.
    jfieldID id = object ? FieldID(env, cls, field, signature) : nullptr;
    if (!id) return Fail(dict, key, kFieldNotReadable);
    const T v = (env->*get)(object, id);
    // T() is the type's zero, so 0, 0L, 0.0f and false all become the null value. For example, an
    // int field holding 7 becomes Int32(7), and one holding 0 becomes null. For a float, -0.0f
    // also compares equal to zero.
    dict.Set(key, v == T() ? BridgeValue::Null() : make(v));
    return 0;
}

// A boolean reaching the maker is never false, since false is stored as null, so the maker only
// has to produce true.
BridgeValue MakeTrue(jboolean) { return BridgeValue::Boolean(true); }

}  // namespace

OSErr StoreJavaIntField(JNIEnv* env, jclass cls, const char* field, jobject object, BridgeValue& dict,
                        const std::string& key) {
    // "I" is the JNI signature of a Java int; the signature, getter, maker and T must all agree,
    // as in the long ("J") and float ("F") converters below.
    return StorePrimitive<jint>(env, cls, field, "I", object, dict, key, &JNIEnv::GetIntField,
                                &BridgeValue::Int32);
}

OSErr StoreJavaLongField(JNIEnv* env, jclass cls, const char* field, jobject object, BridgeValue& dict,
                         const std::string& key) {
    return StorePrimitive<jlong>(env, cls, field, "J", object, dict, key, &JNIEnv::GetLongField,
                                 &BridgeValue::Int64);
}

OSErr StoreJavaFloatField(JNIEnv* env, jclass cls, const char* field, jobject object, BridgeValue& dict,
                          const std::string& key) {
    return StorePrimitive<jfloat>(env, cls, field, "F", object, dict, key, &JNIEnv::GetFloatField,
                                  &BridgeValue::Float32);
}

OSErr StoreJavaBooleanField(JNIEnv* env, jclass cls, const char* field, jobject object,
                            BridgeValue& dict, const std::string& key) {
    // "Z" is a Java boolean: a true field stores Boolean(true) through MakeTrue, and a false one
    // stores the null value.
    return StorePrimitive<jboolean>(env, cls, field, "Z", object, dict, key, &JNIEnv::GetBooleanField,
                                    &MakeTrue);
}

BridgeValue JavaStringValue(JNIEnv* env, jstring text) {
    if (!env || !text) return BridgeValue::Null();
    // The length is counted in UTF-16 units and is needed because the GetStringChars buffer is not
    // zero-terminated. An empty Java string yields an empty, non-null value.
    const jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (!chars) {
        // A failed GetStringChars may leave an exception, which is cleared here; the null result
        // tells callers the characters could not be read.
        if (env->ExceptionCheck()) env->ExceptionClear();
        return BridgeValue::Null();
    }
    // jchar and char16_t are both 16-bit units, so the buffer is copied unit for unit; the copy
    // must come before the release, after which chars is no longer valid.
    std::u16string units(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
    env->ReleaseStringChars(text, chars);
    return BridgeValue::String(std::move(units));
}

OSErr StoreJavaStringField(JNIEnv* env, jclass cls, const char* field, jobject object,
                           BridgeValue& dict, const std::string& key) {
    jfieldID id = object ? FieldID(env, cls, field, "Ljava/lang/String;") : nullptr;
    if (!id) return Fail(dict, key, kFieldNotReadable);
    auto text = static_cast<jstring>(env->GetObjectField(object, id));
    // A null field counts as an empty value: the entry is null but the call succeeds, unlike an
    // unreadable field.
    if (!text) {
        dict.Set(key, BridgeValue::Null());
        return 0;
    }
    BridgeValue value = JavaStringValue(env, text);
    // The local reference is dropped at once, since many fields may be converted within one native
    // call and local references are otherwise held until it returns.
    env->DeleteLocalRef(text);
    // text is non-null here, so a null value can only mean its characters could not be read.
    if (value.IsNull()) return Fail(dict, key, kFieldNotReadable);
    dict.Set(key, std::move(value));
    return 0;
}

OSErr StoreJavaCalendarField(JNIEnv* env, jclass cls, const char* field, jobject object,
                             BridgeValue& dict, const std::string& key) {
    jfieldID id = object ? FieldID(env, cls, field, "Ljava/util/Calendar;") : nullptr;
    if (!id) return Fail(dict, key, kFieldNotReadable);
    jobject calendar = env->GetObjectField(object, id);
    // Unlike a null string, a null calendar counts as unreadable and returns kFieldNotReadable.
    if (!calendar) return Fail(dict, key, kFieldNotReadable);
    jclass calendarClass = env->FindClass("java/util/Calendar");
    // GetMethodID is skipped when FindClass failed; either failure may leave an exception pending,
    // which is cleared below.
    jmethodID getTime = calendarClass ? env->GetMethodID(calendarClass, "getTimeInMillis", "()J") : nullptr;
    if (!getTime) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        if (calendarClass) env->DeleteLocalRef(calendarClass);
        env->DeleteLocalRef(calendar);
        return Fail(dict, key, kFieldNotReadable);
    }
    const jlong millis = env->CallLongMethod(calendar, getTime);
    // getTimeInMillis may throw. The exception is noted and cleared before the references are
    // released, and then the result is discarded.
    const bool threw = env->ExceptionCheck();
    if (threw) env->ExceptionClear();
    env->DeleteLocalRef(calendarClass);
    env->DeleteLocalRef(calendar);
    if (threw) return Fail(dict, key, kFieldNotReadable);
    // Milliseconds since 1970 become seconds since 2001. For example, 978307201500 ms gives
    // 978307201.5 − 978307200 = 1.5, and a time before 2001 gives a negative value.
    dict.Set(key, BridgeValue::Float64(static_cast<double>(millis) / 1000.0 - kAbsoluteTimeIntervalSince1970));
    return 0;
}

}  // namespace bridge
