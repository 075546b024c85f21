// The attacks a software update must withstand, and the libraries it needs
// missing, each from the loopback feed against an installed tree 1.1: every
// one ends with its error and nothing happened (the installed tree unchanged,
// nothing outside the download folder made or changed but the update log,
// the folder gone, no helper).
#include "tests/update/RoadFixture.h"

#include <QTest>

using namespace updatetest;

namespace {

// The installed tree is 1.1, so an offered 1.2 counts as newer and a 1.0 as older.
// unsignedTreeRelease leaves the archive's DSA signature as a release's only proof, and runCheck
// drives one check to its end by clicking the alert's real button.
class UpdateChecklistTest : public RoadFixture {
protected:
    QString installedVersion() const override { return QStringLiteral("1.1"); }

    // A release of `version` whose tree carries no tree signature, packed
    // and DSA-signed by the maker.
    releasetool::Release unsignedTreeRelease(const QString &version)
    {
        // release() leaves the tree it packed under the scratch folder. The manifest and signature
        // are deleted there and the tree is packed again over the same archive path.
        releasetool::Release r = release(version);
        const QString work = scratch.filePath(QStringLiteral("releases/tree-") + version + QStringLiteral("/Glimmora"));
        QFile::remove(work + QStringLiteral("/GlimmoraTree.manifest"));
        QFile::remove(work + QStringLiteral("/GlimmoraTree.sig"));
        QString error;
        const auto entries = releasetool::treeEntries(work, QStringLiteral("Glimmora"), &error);
        EXPECT_TRUE(entries && releasetool::writeArchive(r.archivePath, releasetool::ArchiveFormat::TarGzip, *entries, &error));
        // The signature and length from release() describe the first archive, so both are taken
        // again from the repacked file. With the old values a row could fail for a stale signature
        // and not for the missing tree signature.
        r.dsaSignature = releasetool::dsaSignatureOfFile(r.archivePath, makerKeys().dsaPrivatePem);
        r.length = QFileInfo(r.archivePath).size();
        return r;
    }

    // Runs the menu's check, answers install when the alert comes, and
    // waits for the end.
    void runCheck()
    {
        // One fixture serves all the rows, so the alerts of the row before are dropped and the
        // caller counts only those of this check.
        alerts.clear();
        updater->checkForUpdates();
        // The condition below is polled, so this flag keeps the button from being clicked again
        // while the alert's window still shows.
        bool clicked = false;
        // A timeout after 90 seconds marks the test as failed but returns only from this function,
        // as gtest's ASSERT does; the caller's own checks still run.
        ASSERT_TRUE(testsupport::waitFor([&] {
            if (!clicked && uiDriver() && uiDriver()->updateAlert() && uiDriver()->updateAlert()->window()
                && uiDriver()->updateAlert()->window()->isVisible()) {
                clicked = true;
                QTest::mouseClick(uiDriver()->updateAlert()->installButton(), Qt::LeftButton);
            }
            if (uiDriver() && uiDriver()->statusController()
                && uiDriver()->statusController()->title() == QLatin1String("Ready to Install"))
                return true; // never here in these cases: the test fails below
            // A check that ends without an offer, as with a refused feed or no newer version,
            // comes out here with nothing clicked.
            return !updater->updateInProgress();
        }, 90000));
    }
};

TEST_F(UpdateChecklistTest, EveryAttackEndsWithItsErrorAndNothingHappens)
{
    const QString improperlySigned = QStringLiteral("Updater Error (continued): The update is improperly signed.");
    const QString downgrade = QStringLiteral("Updater: Possible attack in progress!");
    const QString mismatch = QStringLiteral("Couldn't find an appropriate update in the downloaded package.");
    const QString feedError = QStringLiteral("An error occurred in retrieving update information.");
    const QString downloadError = QStringLiteral("An error occurred while downloading the update.");
    const QString unpackError = QStringLiteral("Updater Error: An error occurred while extracting the archive.");
    // The alert's title, text and button are joined by bars. This one is compared whole with the
    // recorded alerts, while the messages above are looked for as parts of the log.
    const QString upToDate = QStringLiteral("You're up-to-date!|Glimmora 1.1 is currently the newest version available.|OK");

    struct Row {
        const char *name;
        // A function and not a ready list, because the rows are all built before the first one
        // runs: releases, faults and limits must be made only when the row's turn comes, after the
        // updates folder is emptied.
        std::function<QStringList()> feed; // the items; faults and limits set here too
        QString expected;                  // in the log, or the alert for the up-to-date row
        bool extractedSomething;           // whether an unpacked tree may have been in the folder
    };
    const std::vector<Row> rows{
        {"arbitrary software: one byte changed",
         [&] {
             const auto r = release(QStringLiteral("1.2"));
             QByteArray bytes = readFile(r.archivePath);
             // XOR with a value other than zero always changes the byte, for example 0x41 to 0x61,
             // and the file keeps its length. The item therefore still has the right length, and
             // only the signature of the original bytes no longer fits.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
             writeFile(r.archivePath, bytes);
             return QStringList{itemFor(r)};
         },
         improperlySigned, false},
        {"arbitrary software: unsigned archive of an unsigned tree",
         [&] {
             auto r = unsignedTreeRelease(QStringLiteral("1.2"));
             r.dsaSignature.clear();
             return QStringList{itemFor(r)};
         },
         improperlySigned, true},
        {"a valid DSA signature alone, for a tree that has a tree key",
         [&] { return QStringList{itemFor(unsignedTreeRelease(QStringLiteral("1.2")))}; }, improperlySigned, true},
        {"key compromise: another key for archive and tree, the tree carrying it",
         [&] { return QStringList{itemFor(release(QStringLiteral("1.2"), otherKeys()))}; }, improperlySigned, true},
        {"rollback: a signed 1.0 offered as 1.2",
         [&] {
             // The archive and its signatures stay those of a real 1.0; only the feed's claim
             // changes. As 1.2 it is offered over 1.1, and the version inside the unpacked tree
             // then gives it away as older.
             auto r = release(QStringLiteral("1.0"));
             r.version = QStringLiteral("1.2");
             r.displayVersion = QStringLiteral("1.2");
             return QStringList{itemFor(r)};
         },
         downgrade, true},
        {"mix-and-match: an unsigned archive holding a signed older one under the download's name",
         [&] {
             const auto inner = release(QStringLiteral("1.0"));
             // The signed archive moves out of the way and becomes the sole entry of a new,
             // unsigned archive under the name the feed offers.
             QFile::rename(inner.archivePath, scratch.filePath(QStringLiteral("inner.tar.gz")));
             QString error;
             releasetool::ArchiveEntry entry;
             entry.path = "Glimmora_1.2.tar.gz";
             entry.sourceFile = scratch.filePath(QStringLiteral("inner.tar.gz"));
             writeArchive(updates + QStringLiteral("/Glimmora_1.2.tar.gz"), releasetool::ArchiveFormat::TarGzip, {entry}, &error);
             // Copying the inner release keeps its DSA signature, which is genuine but covers the
             // inner file's bytes and not those of the archive around it.
             releasetool::Release outer = inner;
             outer.archivePath = updates + QStringLiteral("/Glimmora_1.2.tar.gz");
             outer.version = outer.displayVersion = QStringLiteral("1.2");
             return QStringList{itemFor(outer)}; // the inner archive's signature
         },
         improperlySigned, true},
        {"mix-and-match: a signed 1.3 offered as 1.2",
         [&] {
             // Unlike the rollback, 1.3 is newer than the installed 1.1, so the downgrade check
             // has no cause to stop it. What fails is the match between the offered version and
             // the tree's own.
             auto r = release(QStringLiteral("1.3"));
             r.version = r.displayVersion = QStringLiteral("1.2");
             return QStringList{itemFor(r)};
         },
         mismatch, true},
        {"mix-and-match: one item's signature on another's archive",
         [&] {
             // Both signatures are the maker's and valid for their own archives. The trees are
             // unsigned, so no tree signature plays a part in the result.
             auto r12 = unsignedTreeRelease(QStringLiteral("1.2"));
             const auto r13 = unsignedTreeRelease(QStringLiteral("1.3"));
             r12.dsaSignature = r13.dsaSignature;
             return QStringList{itemFor(r12)};
         },
         improperlySigned, true},
        {"endless data: an endless feed",
         [&] {
             server->injectFault("/updates/feed.xml", fakeflickr::Fault::hugeBody(64LL << 20, false));
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         feedError, false},
        {"endless data: an endless archive",
         [&] {
             // The first value caps the download at 1 MiB, a 64th of the 64 MiB body injected
             // below, so the cap is passed long before the body ends.
             update::SUBasicUpdateDriver::setDownloadLimitsForTesting({1 << 20, 1024, 60});
             server->injectFault("/updates/Glimmora_1.2.tar.gz", fakeflickr::Fault::hugeBody(64LL << 20, false));
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         downloadError, false},
        {"endless data: unpacking past the content limit",
         [&] {
             // Room for 20,000 entries but only 200 bytes of content, so the byte limit is the one
             // that trips. The next row turns this round, with 3 entries and 1 GiB.
             update::SUUnarchiver::setLimitsForTesting({20000, 200});
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         unpackError, true},
        {"endless data: more entries than the limit",
         [&] {
             update::SUUnarchiver::setLimitsForTesting({3, qint64(1) << 30});
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         unpackError, true},
        {"slow retrieval: a dripped feed",
         [&] {
             update::SUAppcast::setDefaultRateWindowForTesting(1);
             // Forty parts 300 ms apart take about 12 seconds, far longer than the one-second rate
             // window set above.
             server->injectFault("/updates/feed.xml", fakeflickr::Fault::drip(40, 300));
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         feedError, false},
        {"slow retrieval: a dripped archive",
         [&] {
             // A floor far above the drip's rate (a few kilobytes a second
             // whatever the archive's size), so that parts bunched by a busy
             // machine never lift a one-second window over it.
             update::SUBasicUpdateDriver::setDownloadLimitsForTesting({qint64(512) << 20, 1 << 20, 1});
             server->injectFault("/updates/Glimmora_1.2.tar.gz", fakeflickr::Fault::drip(200, 300));
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         downloadError, false},
        {"slow retrieval: an archive trickled just above the rate floor",
         [&] {
             // The rate floor far below the drip, the whole download's bound
             // two seconds; the drip takes a minute.
             update::SUBasicUpdateDriver::setDownloadLimitsForTesting({qint64(512) << 20, 1, 60, 1 << 30, 2000});
             server->injectFault("/updates/Glimmora_1.2.tar.gz", fakeflickr::Fault::drip(200, 300));
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         QStringLiteral("Updater Error (continued): The download took longer than 2 seconds"), false},
        {"freeze: a feed from before 1.2",
         [&] { return QStringList{itemFor(release(QStringLiteral("1.1"))), itemFor(release(QStringLiteral("1.0")))}; },
         upToDate, false},
        {"no libcrypto: a properly signed update cannot be verified",
         [&] {
             // The release is made and signed before the library's name is replaced, so a failure
             // can only come from verifying it.
             const auto items = QStringList{itemFor(release(QStringLiteral("1.2")))};
             platform::setOnDemandLibraryFilesForTesting<platform::crypto::CryptoLibrary>({"libglimmora-nowhere.so.0"});
             return items;
         },
         improperlySigned, true},
        {"no libarchive: a properly signed update cannot be unpacked",
         [&] {
             // No library has this file name, so loading fails and the check ends at unpacking,
             // though the release itself is sound.
             update::SUUnarchiver::setLibraryFilesForTesting({"libglimmora-nowhere.so.0"});
             return QStringList{itemFor(release(QStringLiteral("1.2")))};
         },
         unpackError, false},
        {"hostile names: a version that climbs",
         [&] {
             auto r = release(QStringLiteral("1.2"));
             // The leading 2 makes this newer than 1.1, so the update is offered. The version also
             // names the download folder, where the dots could lead out of it; the tree inside
             // still says 1.2, hence the mismatch.
             r.version = QStringLiteral("2/../../x");
             return QStringList{itemFor(r)};
         },
         mismatch, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(updates).removeRecursively();
        QDir().mkpath(updates);
        publish(row.feed());
        // Taken after the feed and its releases are made, so that the fixture's own files do not
        // count as changes by the updater.
        const QStringList before = homeListing();
        const QByteArray manifest = readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
        runCheck();
        if (row.expected == upToDate) {
            EXPECT_EQ(alerts, QStringList{upToDate});
            // An older feed must end the check before any download, so the server may not have
            // seen a request for the archive.
            EXPECT_TRUE(server->requestsFor("/updates/Glimmora_1.2.tar.gz").empty());
        } else {
            EXPECT_TRUE(logText().contains(row.expected)) << logText().toStdString();
            // Fatal, because constFirst() below needs an element.
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.constFirst().startsWith(QLatin1String("Update Error!|")));
        }
        EXPECT_EQ(homeListing(), before);
        EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), manifest);
        EXPECT_TRUE(helperArguments.isEmpty());
        EXPECT_EQ(quits, 0);
        // Faults, limits and library names outlive a row, the latter two being set through static
        // functions. Each is put back here, or one row's tiny limit would decide the next row's
        // result.
        server->clearFaults();
        server->releaseDelayedReplies(); // a dripped reply still under way ends now
        // Earlier rows ask for the same archive path, so the request log is emptied for the row
        // that expects no such request.
        server->clearLog();
        update::SUBasicUpdateDriver::setDownloadLimitsForTesting({});
        update::SUUnarchiver::setLimitsForTesting({});
        update::SUUnarchiver::setLibraryFilesForTesting({});
        platform::setOnDemandLibraryFilesForTesting<platform::crypto::CryptoLibrary>({});
        update::SUAppcast::setDefaultRateWindowForTesting(0);
        Q_UNUSED(row.extractedSomething);
    }
}

// Read with no test limits set: 536,870,912 bytes for a download and 1,073,741,824 for the
// unpacked content.
TEST_F(UpdateChecklistTest, TheRealCeilingsAre512MebibytesDownloadedAndOneGibibyteUnpacked)
{
    EXPECT_EQ(update::SUBasicUpdateDriver::downloadLimits().maxBytes, qint64(512) << 20);
    EXPECT_EQ(update::SUUnarchiver::limits().maxBytes, qint64(1) << 30);
}

TEST_F(UpdateChecklistTest, AServerNamedArchiveThatClimbsIsSavedUnderItsBaseName)
{
    const auto r = release(QStringLiteral("1.2"));
    const std::string bytes = readFile(r.archivePath).toStdString();
    // The handler holds its own copy of the archive's bytes, so they match the signature in the
    // feed item and the update can go all the way to being ready.
    server->setPathHandler("/updates/evil", [bytes](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply reply;
        reply.contentType = "application/octet-stream";
        reply.body = bytes;
        // Joined to the download folder as it stands, this name would climb two levels, from
        // "Glimmora 1.2" past the application-support folder to its parent. The check for y.tar.gz
        // there looks for just that.
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"../../y.tar.gz\"");
        return reply;
    });
    publish({releasetool::feedItem(r, base + QStringLiteral("evil"))});
    updater->checkForUpdates();
    ASSERT_TRUE(testsupport::waitFor([this] {
        return uiDriver() && uiDriver()->updateAlert() && uiDriver()->updateAlert()->window()->isVisible();
    }, 20000));
    QTest::mouseClick(uiDriver()->updateAlert()->installButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([this] {
        return uiDriver() && uiDriver()->statusController()
            && uiDriver()->statusController()->title() == QLatin1String("Ready to Install");
    }, 20000)) << logText().toStdString();
    EXPECT_EQ(uiDriver()->downloadPath(), appSupport + QStringLiteral("/Glimmora 1.2/y.tar.gz"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(appSupport).absolutePath() + QStringLiteral("/y.tar.gz")));
    // Nothing waits between the two lines, so aborting must have removed the download folder by
    // the time it returns.
    uiDriver()->abortUpdate();
    EXPECT_FALSE(QFileInfo::exists(appSupport + QStringLiteral("/Glimmora 1.2")));
}

} // namespace
