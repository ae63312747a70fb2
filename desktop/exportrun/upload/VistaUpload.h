// The upload of a WebCT Vista export: each question file's item goes into the course's object
// bank under a title no question there (and none uploaded earlier in the run) has, then the
// pictures go into the course's file manager; with the progress dialog's lines and Cancel.
#pragma once

#include <string>
#include <vector>

#include "desktop/exportrun/upload/UploadContext.h"

namespace upload {
struct AnswerElement;
}

// What the upload reads of the destination besides the context's job.
struct VistaUploadAccount {
    std::wstring server;
    std::wstring institutionGlcID;
    std::wstring userName;
    std::wstring password;  // clear text
    int64_t courseLcID = 0;
};

// 24 when the job's stored target code is not 12; otherwise UploadToWebCTVista.
int RunVistaUpload(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& questionFolder,
                   bool isExam, const VistaUploadAccount& account);
int UploadToWebCTVista(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& questionFolder,
                       bool isExam, const VistaUploadAccount& account);

// False when an item of a section directly below the bank's root, or a title used earlier in
// the run, has the title; titles are compared without regard to case (Unicode rules).
bool IsQuestionTitleUnique(upload::CUploadContext* context, const std::wstring& title,
                           const upload::AnswerElement* objectBankRoot, const std::vector<std::wstring>& usedTitles);

// Unicode case-insensitive equality of two titles, whatever the process locale.
bool TitlesEqualNoCase(const std::wstring& a, const std::wstring& b);
