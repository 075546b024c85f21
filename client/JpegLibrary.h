#pragma once
// libjpeg, the library Qt's JPEG plug-in decodes with (libjpeg-turbo, of the
// interface 62), loaded by the first small picture prepared for the picture
// cache rather than with the program. The cache's colour JPEGs are decoded
// with it straight into the rows of their TIFF files
// (GRVPicturePreparation.h); everything else goes through Qt's readers. Its
// headers give the functions' types and the structures.
#include "platform/foundation/OnDemandLibrary.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace grvpictures {

#define GLIMMORA_JPEG_FUNCTIONS(F) \
    F(jpeg_std_error) \
    F(jpeg_CreateDecompress) \
    F(jpeg_destroy_decompress) \
    F(jpeg_mem_src) \
    F(jpeg_read_header) \
    F(jpeg_start_decompress) \
    F(jpeg_read_scanlines) \
    F(jpeg_finish_decompress)

struct JpegLibrary : platform::OnDemandTable {
    static constexpr const char *kName = "libjpeg";
    static constexpr const char *kFiles[] = {"libjpeg.so.62"};

    GLIMMORA_JPEG_FUNCTIONS(GLIMMORA_ON_DEMAND_POINTER)

    QString bind(platform::LibrarySymbols &symbols)
    {
        GLIMMORA_JPEG_FUNCTIONS(GLIMMORA_ON_DEMAND_BIND)
        return symbols.failure();
    }
};

// The library, loaded on the first call from any thread.
inline const JpegLibrary &jpegLibrary()
{
    return platform::onDemandLibrary<JpegLibrary>();
}

} // namespace grvpictures
