#pragma once
// Writing a saved photo's IPTC fields: its description, title, tags and the
// copyright notice are merged into what the file already holds. Only the
// metadata is rewritten (into a copy renamed over the file); the picture data
// stays byte for byte. Runs on any thread: exiv2 is entered under its one lock.
#include <QString>
#include <QStringList>

namespace share {

struct IptcAdditions {
    QString description; // appended to the caption after "\n\n"
    QString title;       // appended to the object name after " - "
    QStringList tags;    // appended to the keywords, then "flickr"
    QString copyright;   // appended to the copyright notice after ", "
};

// Whether the file's extension names a format that gets the fields ("jpg",
// "jpeg", "tiff", "tif", in any case).
bool takesIptcFields(const QString &path);

// Merges the additions into the file's IPTC data, the character set marked
// UTF-8. False (the file untouched) when the file cannot be read or written
// as a picture with metadata; `error` says why. Never throws.
bool writeIptcFields(const QString &path, const IptcAdditions &additions, QString *error = nullptr);

} // namespace share
