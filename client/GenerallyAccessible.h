#pragma once
// Helpers the windows share: short links and base-58 photo codes, geocoding,
// the tests of files for the upload list, the system version answers, and the
// choice of which picture size of a photo to show.
// The network helpers block the calling thread until the reply or the time-out.
#include "client/GRVflickrPhoto.h"

#include <atomic>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QFileInfo;

class GenerallyAccessible {
public:
    // The short address from the URL-shortening service, or the long one unchanged.
    static QString shortenedURL(const QString &longURL);
    // The service's base-58 photo code ("" for 0).
    static QString base58EncodedValue(uint64_t value);

    // [latitude, longitude] as texts, or ["-300.00", "-300.00"] when unknown.
    static QStringList coordinatesForAddress(const QString &address);
    // The address at a place, or a null string (also once `cancel` is set).
    static QString addressForLatitude(const QString &latitude, const QString &longitude,
                                      const std::atomic<bool> *cancel = nullptr);
    // The shortener's and the geocoder's answers are a line: a reply past
    // kMaxAnswerBytes, or one not whole within the deadline however steadily
    // it comes, is no answer. The deadline is a REST call's unless changed
    // (tests shorten it).
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
    static void setRequestDeadlineMs(int ms);

    // Folders, pictures, movies and sound count as photos or videos.
    static bool fileIsPhotoOrVideoAtPath(const QString &path);
    // Pictures and the movie types the service takes; never a folder.
    static bool fileIsSupportedAtPath(const QString &path);
    // The same two tests of a file whose MIME type (by name and content) is
    // known already.
    static bool fileIsPhotoOrVideo(const QFileInfo &info, const QString &mimeTypeName);
    static bool fileIsSupported(const QFileInfo &info, const QString &mimeTypeName);
    // The same of a regular file known by its name's suffix and its type.
    static bool fileOfSuffixIsSupported(const QString &suffix, const QString &mimeTypeName);

    // System version answers: this program runs on a current system, so the
    // workarounds for the oldest systems never apply and it is "at least Lion".
    static bool isRunningSnow();
    static bool isRunningLion();
    static bool isRunningAtLeastLion();
    static bool isRunningMountainLion();
    static bool isRunningMavericks();
    // The answers for a given version text (such as "Version 10.10.5 (Build 14F27)"):
    // each looks for its version numbers, except "at least Lion", which
    // compares the number, so newer systems (and texts with no number) count.
    static bool isRunningSnow(const QString &versionText);
    static bool isRunningLion(const QString &versionText);
    static bool isRunningAtLeastLion(const QString &versionText);
    static bool isRunningMountainLion(const QString &versionText);
    static bool isRunningMavericks(const QString &versionText);

    // ---- Picture size choice. Each member looks at the photo afresh; a path
    // is returned only when its file exists at the time of the call. The
    // loading members start the chosen size's load (on the main thread; called
    // elsewhere the load is handed to it) and return what is in memory, which
    // is usually nothing: the photo reports the load through its delegate.
    using Photo = std::shared_ptr<GRVflickrPhoto>;

    // The size for a thumbnail cell, in the order the user default
    // "thumbnailQuality" sets (0 thumbnail first, 1 small first, anything
    // else medium first). The path of a video's movie file when it is cached.
    static QString fittingPathOfPhoto(const Photo &photo);
    // The size fittingPathOfPhoto chooses (the loading queue loads it); none
    // when the photo offers none of the six.
    static std::optional<GRVflickrPhoto::Size> fittingSizeOfPhoto(const Photo &photo);
    static QString fittingImagePathOfPhoto(const Photo &photo); // never a movie
    static QImage fittingImageOfPhoto(const Photo &photo);
    static QImage fittingImageOfPhotoNonThreaded(const Photo &photo);
    static QImage fittingImageOfPhotoWithoutLoading(const Photo &photo);
    // The biggest size: the path of the largest one on disk, or the image of
    // the largest one offered.
    static QString largestPathOfPhoto(const Photo &photo);
    static QImage largestImageOfPhoto(const Photo &photo);
    static QImage largestImageOfPhotoWithoutLoading(const Photo &photo);
    // The original or the large size, whichever suits the largest screen.
    static QString bestPathOfPhoto(const Photo &photo);
    static QString bestPathOfPhotoWithoutLoading(const Photo &photo);
    static QImage bestImageOfPhotoForLargestScreen(const Photo &photo);
    static QImage bestImageOfPhotoForLargestScreenWithoutLoading(const Photo &photo);
    static QSizeF bestImageSizeOfPhotoForLargestScreen(const Photo &photo);

    // ---- Screens. The sizes of the attached screens in the system's order,
    // the main (primary) screen first, by their full frames. Tests set their
    // own; an empty provider goes back to the real screens.
    using ScreenSizes = std::function<QList<QSizeF>()>;
    static void setScreenSizesProvider(ScreenSizes provider);
    static QList<QSizeF> screenSizes();
    // The main screen's size (0 by 0 when there is no screen).
    static QSizeF mainScreenSize();
    // The largest screen: a screen replaces the largest so far only when it is
    // bigger both ways; 0 by 0 without screens.
    static QSizeF largestScreenSize();
};
