#pragma once
// What happens to a saved file once its transfer ended, on a worker: the
// conversion to the chosen format, the IPTC fields, and a copy into the
// picture cache, fitted to the screen, under the names the picture loads use.
// Each step that fails is logged and leaves the others to run; the saved file
// is never lost to a failed step.
#include "share/IptcFields.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class GRVflickrPhoto;

namespace share {

struct PostProcessing {
    std::shared_ptr<GRVflickrPhoto> photo;
    QString location;    // the saved file
    bool fromCache = false; // a copy of the cached movie, which the cache keeps
    bool isVideo = false;
    int fileFormat = 0;  // 1 TIFF, 2 JPEG, 3 PNG; anything else keeps the file
    bool updateIptc = false;
    IptcAdditions iptc;
    int sizeCode = -1;   // 0 square to 5 original; the cache copy's file
    QSizeF screen;       // the main screen, which the cache copy is fitted to
};

// Runs the steps and returns where the saved file lies afterwards. A step
// that failed without costing the file (the IPTC fields not written) leaves
// its reason in `warning`.
QString postProcessDownload(const PostProcessing &job, QString *warning = nullptr);

// The converted file's data for "fileFormat" (1 TIFF, 2 JPEG at the best
// quality, 3 PNG) and its extension; empty data for other values.
std::pair<QByteArray, QString> convertedData(const QImage &image, int fileFormat);

// The write of a converted file (platform::files::writeAtomically by
// default); tests make it fail. Empty: back to the default.
using ConvertedFileWriter = std::function<bool(const QString &path, const QByteArray &data)>;
void setConvertedFileWriterForTesting(ConvertedFileWriter writer);

} // namespace share
