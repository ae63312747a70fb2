// What the stand-in server holds and records for the WebCT Vista bridge's paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeVista {
    struct Summary {
        std::string title, ident, assessmentType = "Quiz";
        int items = 0;
        float maxScore = 0;
    };
    struct Course {
        int64_t lcID = 0;
        std::string name, glcID;
        bool rootSourcedID = true;
        std::vector<std::string> roles;  // role definition names ("SDES" is the designer)
        std::vector<int64_t> templates;
        std::string objectBank;
        std::vector<Summary> summaries;
    };
    struct Institution {
        std::string glcID, name;
    };
    struct File {
        int64_t id = 0;
        int64_t folderId = 0;
        std::string path, name, type, text, flag1, flag2;
        std::string bytes;
    };

    std::vector<Institution> institutions;
    std::vector<Course> courses;
    std::vector<File> files;  // the file manager's items
    bool sessionWithoutSubject = false;
    int logEntriesPerQuestion = 1;

    // Recorded.
    int logins = 0, logouts = 0;
    std::string loginGlcID, loginUser, loginPassword;
    std::vector<std::string> operations;  // in order of arrival
    struct Question {
        int64_t lcID, templateID;
        std::string xml;
    };
    std::vector<Question> questions;
};
