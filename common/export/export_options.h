// The export option vocabulary shared by every converter and by the export run: option keys
// (8-bit) and the fixed values they take (written into the wide option map).
#pragma once

namespace qrv_conv {

// Keys.
inline constexpr char kOptBrowser[] = "browser";
inline constexpr char kOptEquTarget[] = "equ_target";
inline constexpr char kOptImgType[] = "imgtype";
inline constexpr char kOptSpecialChar[] = "specialchar";
inline constexpr char kOptTables[] = "tables";
inline constexpr char kOptVariables[] = "variables";
inline constexpr char kOptQtiContent[] = "qti_content";
inline constexpr char kOptResTitle[] = "restitle";
inline constexpr char kOptTitleMode[] = "titlemode";
inline constexpr char kOptTitleInclChapter[] = "title_incl_chapter";
inline constexpr char kOptTitleInclQuesNum[] = "title_incl_quesnum";
inline constexpr char kOptTitleInclAtEnd[] = "title_incl_at_end";
inline constexpr char kOptTopic[] = "topic";
inline constexpr char kOptTopicChapterProperty[] = "topic_chapter_property";
inline constexpr char kOptTopicField[] = "topic_field";
inline constexpr char kOptTopicText[] = "topic_text";
inline constexpr char kOptExportUngradable[] = "export_ungradable";
inline constexpr char kOptStoreFields[] = "storefields";
inline constexpr char kOptStoreFormattedAnswer[] = "storeformattedanswer";
inline constexpr char kOptAnswerKey[] = "answer_key";
inline constexpr char kOptImgUrl[] = "imgurl";
inline constexpr char kOptImgDir[] = "imgdir";
inline constexpr char kOptImgPrefix[] = "imgprefix";
inline constexpr char kOptResSourceDir[] = "res_sourcedir";
inline constexpr char kOptQuestionBankTitle[] = "question_bank_title";
inline constexpr char kOptPoolTitle[] = "poolTitle";
inline constexpr char kOptPoolDesc[] = "poolDesc";
inline constexpr char kOptUtcDateTime[] = "utcDateTime";
inline constexpr char kOptUseXhtml[] = "use_xhtml";
inline constexpr char kOptNarrowTitle[] = "narrow_title";
inline constexpr char kOptSingleRef[] = "single_ref";
inline constexpr char kOptFirstItem[] = "first_item";
inline constexpr char kOptLastItem[] = "last_item";
// The folder the output is moved into once whole, when it is written elsewhere first.
inline constexpr char kOptDestDir[] = "destdir";

// Values of "browser".
inline constexpr wchar_t kBrowserGen3[] = L"wb_gen3";
inline constexpr wchar_t kBrowserGen4Plus[] = L"wb_gen4plus";
inline constexpr wchar_t kBrowserMoz7[] = L"wb_moz7";

// Values of "equ_target".
inline constexpr wchar_t kEquImages[] = L"images";
inline constexpr wchar_t kEquWebEq[] = L"webeq";
inline constexpr wchar_t kEquMathPlayer[] = L"mathplayer";
inline constexpr wchar_t kEquNativeMathMl[] = L"nativemathml";

// Values of "imgtype".
inline constexpr wchar_t kImgAuto[] = L"auto";
inline constexpr wchar_t kImgJpg[] = L"jpg";
inline constexpr wchar_t kImgPng[] = L"png";

// Values of "specialchar" ("images" as for equations).
inline constexpr wchar_t kSpecialUnicode[] = L"unicode";
inline constexpr wchar_t kSpecialMathMl[] = L"mathml";
inline constexpr wchar_t kSpecialImages[] = L"images";

// Values of "tables".
inline constexpr wchar_t kTablesHtml[] = L"html";
inline constexpr wchar_t kTablesImages[] = L"images";

// Values of "variables".
inline constexpr wchar_t kVarDynamic[] = L"dynamic";
inline constexpr wchar_t kVarValueList[] = L"valuelist";
inline constexpr wchar_t kVarStatic[] = L"static";
inline constexpr wchar_t kVarMultiStatic[] = L"multistatic";

// Values of "qti_content".
inline constexpr wchar_t kQtiContentAssessment[] = L"qti_content_assessment";
inline constexpr wchar_t kQtiContentLibrary[] = L"qti_content_library";

// Values of "titlemode".
inline constexpr wchar_t kTitleAuto[] = L"title_auto";
inline constexpr wchar_t kTitleDescriptionAndFirstLine[] = L"description_and_firstline";
inline constexpr wchar_t kTitleDescription[] = L"description";
inline constexpr wchar_t kTitleFirstLine[] = L"firstline";
inline constexpr wchar_t kTitleFirstLineFormatted[] = L"firstline_formatted";
inline constexpr wchar_t kTitleFullText[] = L"fulltext";

// Placeholders that the writers able to put formatted text into a title replace.
inline constexpr wchar_t kPlaceholderFirstLineForm[] = L"%firstline_form%";
inline constexpr wchar_t kPlaceholderFullTextForm[] = L"%fulltext_form%";

// Values of "topic".
inline constexpr wchar_t kTopicChapterTitle[] = L"chapter_title";
inline constexpr wchar_t kTopicChapterProperty[] = L"chapter_property";
inline constexpr wchar_t kTopicField[] = L"field";
inline constexpr wchar_t kTopicText[] = L"text";

// Values of "answer_key".
inline constexpr wchar_t kAnswerKeyNone[] = L"none";
inline constexpr wchar_t kAnswerKeyAppend[] = L"append";
inline constexpr wchar_t kAnswerKeySeparate[] = L"separate";

// Boolean values as the defaults write them.
inline constexpr wchar_t kTrue[] = L"1";
inline constexpr wchar_t kFalse[] = L"0";

}  // namespace qrv_conv
