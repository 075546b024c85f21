#pragma once
// Helpers the windows share: short links and base-58 photo codes, geocoding,
// the tests of files for the upload list, and the system version answers.
// The network helpers block the calling thread until the reply or the time-out.
#include <QString>
#include <QStringList>
#include <cstdint>

class GenerallyAccessible {
public:
    // The short address from the URL-shortening service, or the long one unchanged.
    static QString shortenedURL(const QString &longURL);
    // The service's base-58 photo code ("" for 0).
    static QString base58EncodedValue(uint64_t value);

    // [latitude, longitude] as texts, or ["-300.00", "-300.00"] when unknown.
    static QStringList coordinatesForAddress(const QString &address);
    // The address at a place, or a null string.
    static QString addressForLatitude(const QString &latitude, const QString &longitude);

    // Folders, pictures, movies and sound count as photos or videos.
    static bool fileIsPhotoOrVideoAtPath(const QString &path);
    // Pictures and the movie types the service takes; never a folder.
    static bool fileIsSupportedAtPath(const QString &path);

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
};
