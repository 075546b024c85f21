#pragma once

#include <QString>

#include <memory>

class QImageReader;

namespace pictures {

// A reader of the picture at `readPath` (often a name with no extension,
// such as an open descriptor's), set to the kind `nameForKind`'s extension
// tells when the file's bytes agree with it; otherwise one that finds the
// kind from the bytes, trying every picture format there is.
std::unique_ptr<QImageReader> readerOf(const QString &readPath, const QString &nameForKind);

} // namespace pictures
