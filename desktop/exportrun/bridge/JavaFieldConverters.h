// Field converters: native callbacks read fields of the Java side's result objects into entries
// of a result dictionary. Each returns 0, -192 when the field cannot be read (or does not exist)
// and -108 when the value cannot be made; on any failure the key holds the null value. Empty
// values (0, false, a null string) are stored as the null value too.
#pragma once

#include <jni.h>

#include <string>

#include "desktop/exportrun/bridge/BridgeValue.h"
#include "platform/base/MacTypes.h"

namespace bridge {

constexpr OSErr kFieldNotReadable = -192;
constexpr OSErr kValueNotMade = -108;

OSErr StoreJavaIntField(JNIEnv* env, jclass cls, const char* field, jobject object, BridgeValue& dict,
                        const std::string& key);
OSErr StoreJavaLongField(JNIEnv* env, jclass cls, const char* field, jobject object, BridgeValue& dict,
                         const std::string& key);
OSErr StoreJavaFloatField(JNIEnv* env, jclass cls, const char* field, jobject object, BridgeValue& dict,
                          const std::string& key);
OSErr StoreJavaBooleanField(JNIEnv* env, jclass cls, const char* field, jobject object,
                            BridgeValue& dict, const std::string& key);
OSErr StoreJavaStringField(JNIEnv* env, jclass cls, const char* field, jobject object,
                           BridgeValue& dict, const std::string& key);
// The calendar's getTimeInMillis() as seconds since 1 January 2001 UTC (64-bit float).
OSErr StoreJavaCalendarField(JNIEnv* env, jclass cls, const char* field, jobject object,
                             BridgeValue& dict, const std::string& key);

// A Java string as a value (null for a null string or unreadable characters).
BridgeValue JavaStringValue(JNIEnv* env, jstring text);

// Seconds between 1 January 1970 and 1 January 2001.
constexpr double kAbsoluteTimeIntervalSince1970 = 978307200.0;

}  // namespace bridge
