// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/pnglibrary.h"

#include "base/privatefiles.h"

namespace brennix {

// Fetches the encoder's function table from a separately loaded library and encodes through it.
QByteArray encodePngThroughLibrary(const QImage &image, int level)
{
    const PrivateLibraryEntry library = privateLibraryEntry(kPngEncoderLibrary, kPngEncoderEntry);
    const PngEncoder *encoder = reinterpret_cast<PngEncoderEntry>(library.entry)();
    // The version is compared first, because another version's table might be laid out
    // differently.
    if (!encoder || encoder->version != kPngEncoderVersion || !encoder->encode)
        throw mismatchedLibraryError(library.path);
    return encoder->encode(image, level);
}

} // namespace brennix
