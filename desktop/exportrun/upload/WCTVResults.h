// The WebCT Vista bridge's results: the natives through which our bridge class hands back its
// value objects (stored as BridgeValue dictionaries keyed by the Java field names), and the
// records of the native side with their readers. Text fields hold at most 255 characters.
#pragma once

#include <jni.h>

#include <cstdint>

#include "desktop/exportrun/bridge/BridgeValue.h"

struct WCTVFileManagerItem {
    int64_t id;
    int64_t containingFolderId;
    wchar_t name[256];
    double lastModified;
    double created;
    wchar_t type[256];
    wchar_t owner[256];
    bool privateItem;
    wchar_t path[256];
};

struct WCTVLearningContext {
    wchar_t glcID[256];
    bool dirty;
    wchar_t name[256];
    wchar_t rootSourcedIDMyID[256];
    wchar_t rootSourcedIDSource[256];
    int64_t templID;
    wchar_t desc[256];
    bool removed;
    wchar_t label[256];
    wchar_t sourcedIDMyID[256];
    wchar_t sourcedIDSource[256];
    int64_t ifsID;
    int64_t rosterID;
};

struct WCTVSession {
    int64_t currentLCID;
    wchar_t pass[256];
    wchar_t uniqueID[256];
    wchar_t loginInsID[256];
    int64_t institutionID;
    wchar_t screenID[256];
    int64_t serverID;
    wchar_t consortiaID[256];
    wchar_t lastName[256];
    wchar_t firstName[256];
    int64_t personID;
    wchar_t remoteUserID[256];
    double lastLogoutTime;
    wchar_t webctID[256];
    wchar_t toolCode[256];
    wchar_t productCode[256];
    int64_t templateID;
    int64_t domainID;
    wchar_t currentLCRole[256];
    wchar_t loginInsName[256];
    wchar_t loginGlcID[256];
    int64_t currentDomainID;
    wchar_t user[256];
};

struct WCTVRole {
    wchar_t roleDefinitionLabel[256];
    wchar_t roleDefinitionDescription[256];
    int64_t roleDefinitionID;
    wchar_t roleDefinitionName[256];
};

struct WCTVAssessmentSummary {
    wchar_t assessmentType[256];
    int32_t numberOfAssessmentItems;
    wchar_t ident[256];
    bool hasSubmissions;
    wchar_t title[256];
    float maxScore;
};

struct WCTVLogEntry {
    wchar_t message[512];
    int32_t level;
};

struct WCTVModificationLog {
    static constexpr int kEntries = 512;
    WCTVLogEntry entries[kEntries];
    wchar_t ident[256];
};

// The package of our bridge's value classes.
#define WCTV_VO_PACKAGE "net/quarnhaven/wctv/"

// Readers: 1, 19 for a missing key, 9 for a wrong type; a null value leaves the field cleared.
int ReadWCTVSession(const bridge::BridgeValue& dict, WCTVSession& record);
int ReadWCTVLearningContext(const bridge::BridgeValue& dict, WCTVLearningContext& record);
int ReadWCTVFileManagerItem(const bridge::BridgeValue& dict, WCTVFileManagerItem& record);
int ReadWCTVModificationLog(const bridge::BridgeValue& dict, WCTVModificationLog& record);
int ReadWCTVRole(const bridge::BridgeValue& dict, WCTVRole& record);
int ReadWCTVAssessmentSummary(const bridge::BridgeValue& dict, WCTVAssessmentSummary& record);

// The dictionaries of one value object each.
bridge::BridgeValue MakeFileManagerItemDictionary(JNIEnv* env, jclass cls, jobject item);
bridge::BridgeValue MakeLearningContextDictionary(JNIEnv* env, jclass cls, jclass sourcedIDClass, jfieldID root,
                                                  jfieldID sourced, jobject context);

// The natives registered on "CWCTVService", in their order (the first two are the host's
// exception natives).
extern const JNINativeMethod kWCTVServiceNatives[13];
