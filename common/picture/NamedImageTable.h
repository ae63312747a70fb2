// The application's own named pictures (the self-grading page's icons), drawn by
// draw_named_images.py and compiled in as byte arrays at build time.
#pragma once

#include <cstddef>

namespace q_pict {

struct NamedImage {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

extern const NamedImage kNamedImages[];
extern const size_t kNamedImageCount;

}  // namespace q_pict
