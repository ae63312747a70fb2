// Styled text on its way through the clipboard, a drag or from one engine to another: bytes,
// style runs, paragraph styles, and each object in its streamed form.
#pragma once

#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/TextAttributes.h"
#include "platform/gui/textengine/TextObject.h"

#include <string>
#include <vector>

namespace textengine {

// The clipboard's private form of styled text.
inline constexpr const char* kScrapMimeType = "application/x-quorvel-textscrap";

struct TextScrap {
    struct Run {
        SInt32 start = 0;
        CharStyle style;
    };
    struct Paragraph {
        SInt32 start = 0;  // where the paragraph's text begins in the scrap
        ParaStyle style;
    };
    struct Object {
        SInt32 offset = 0;
        OSType flavor = 0;
        ObjectSize size;
        std::string data;
    };
    std::string bytes;
    std::vector<Run> runs;
    std::vector<Paragraph> paragraphs;
    std::vector<Object> objects;

    std::string Serialize() const;
    // False (and an empty scrap) for data that is damaged or not a scrap.
    static bool Parse(const std::string& data, TextScrap& scrap);
};

}  // namespace textengine
