// The C libraries the program loads when it first wants them (libcrypto,
// libarchive, GIO): each pointed at a file that does not exist fails every one
// of its callers, said once in the log, without a crash; pointed back at its
// own file, the same calls succeed again.
#include "platform/crypto/Crypto.h"
#include "platform/crypto/CryptoLibrary.h"
#include "platform/crypto/Signatures.h"
#include "platform/system/DesktopPicture.h"
#include "update/SULog.h"
#include "update/SUUnarchiver.h"

#include "tests/support/TestSupport.h"
#include "tests/update/ReleaseFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using platform::crypto::DigestKind;
using platform::crypto::SignatureKind;

namespace {

// Each library here is pointed at a file name that does not exist, its callers are run, and it is
// then pointed back at its own file and the callers are run again. One table drives it: a row
// holds the library's name, the function that changes its file list, and calls that return true on
// success. The archive, key pair and signature are made before the first row, while the libraries
// still load, so later failures come from the calls under test. The rows share the scratch folder
// and run in order, and each restores its own library before the next begins.
class FinishingDelegate : public update::SUUnarchiverDelegate {
public:
    // Either outcome fills the string, so an empty one means the unarchiver has not reported yet;
    // the waiting call below relies on that.
    void unarchiverDidFinish(update::SUUnarchiver *) override { outcome = QStringLiteral("finished"); }
    void unarchiverDidFail(update::SUUnarchiver *) override { outcome = QStringLiteral("failed"); }
    QString outcome;
};

TEST(LibrariesOnFirstUse, AMissingLibraryFailsEveryCallerOnceLoggedAndItsOwnFileServesThemAgain)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    update::setUpdaterLogPathForTesting(scratch.filePath(QStringLiteral("UpdaterLog.log")));
    const QString plain = scratch.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(updatetest::writeFile(plain, "some bytes"));
    const QString archive = scratch.filePath(QStringLiteral("update.tar.gz"));
    releasetool::ArchiveEntry entry;
    entry.path = "Glimmora/readme";
    entry.type = S_IFREG;
    entry.perm = 0644;
    entry.content = "read me";
    QString error;
    ASSERT_TRUE(releasetool::writeArchive(archive, releasetool::ArchiveFormat::TarGzip, {entry}, &error))
        << error.toStdString();
    // Made while libcrypto is there.
    const platform::crypto::KeyPair keys = platform::crypto::generateKeyPair(SignatureKind::Ed25519);
    ASSERT_FALSE(keys.publicDer.isEmpty());
    const QByteArray signature = platform::crypto::sign(SignatureKind::Ed25519, keys.privatePem, "message");
    ASSERT_FALSE(signature.isEmpty());

    int extraction = 0;
    // Every extraction gets a folder of its own, so files left by one cannot pass for the result
    // of another. The two libarchive calls use it in two failing rounds and one good one:
    // extracted-1 to extracted-6.
    const auto extractInto = [&] {
        const QString destination = scratch.filePath(QStringLiteral("extracted-%1").arg(++extraction));
        QDir().mkpath(destination);
        return destination;
    };
    QObject context;

    using Calls = std::vector<std::pair<const char *, std::function<bool()>>>;
    // A call returns a bool instead of asserting, because the same function is expected to fail in
    // the first part of a row and to succeed in the second.
    struct Row {
        const char *library;
        std::function<void(QList<QByteArray>)> loadFrom;
        Calls calls; // each true when it succeeded
        bool checkedWithItsOwnFile = true; // whether the calls' success can be shown here
    };
    const std::vector<Row> rows{
        {"libcrypto",
         [](QList<QByteArray> files) {
             platform::setOnDemandLibraryFilesForTesting<platform::crypto::CryptoLibrary>(std::move(files));
         },
         Calls{
             {"HMAC-SHA1", [] { return platform::crypto::hmacSha1("key", "data").size() == 20; }},
             {"SHA-1", [] { return platform::crypto::sha1("data").size() == 20; }},
             {"SHA-256", [] { return platform::crypto::sha256("data").size() == 32; }},
             {"MD5", [] { return platform::crypto::md5("data").size() == 16; }},
             {"streamed digest",
              [] {
                  platform::crypto::StreamingDigest digest(DigestKind::Sha256);
                  digest.add("da", 2);
                  digest.add("ta", 2);
                  const QByteArray sum = digest.finish();
                  // Two empty results would compare equal, so the length is checked as well: only
                  // a real 32-byte sum, fed in two pieces, may match the sum of the whole.
                  return sum.size() == 32 && sum == platform::crypto::sha256("data");
              }},
             {"file digest",
              [&] {
                  const auto digest = platform::crypto::digestOfFile(DigestKind::Sha1, plain);
                  return digest && *digest == platform::crypto::sha1("some bytes");
              }},
             {"verification",
              [&] {
                  // The key and signature were made while the library was there, so a false answer
                  // comes from the verification alone.
                  return platform::crypto::verifySignature(SignatureKind::Ed25519, keys.publicDer, "message",
                                                           signature);
              }},
             {"signature",
              [&] { return !platform::crypto::sign(SignatureKind::Ed25519, keys.privatePem, "message").isEmpty(); }},
             {"key pair", [] { return !platform::crypto::generateKeyPair(SignatureKind::Ed25519).privatePem.isEmpty(); }},
         }},
        {"libarchive", [](QList<QByteArray> files) { update::SUUnarchiver::setLibraryFilesForTesting(std::move(files)); },
         Calls{
             {"extraction",
              [&] {
                  const QString destination = extractInto();
                  QString why;
                  const bool ok = update::SUUnarchiver::extract(archive, update::ArchiveKind::TarGzip, destination, {},
                                                                nullptr, &why);
                  // The error text must be empty exactly when the extraction succeeded, with the
                  // library missing as well as with it present.
                  EXPECT_EQ(ok, why.isEmpty()) << why.toStdString();
                  return ok && updatetest::readFile(destination + QStringLiteral("/Glimmora/readme")) == "read me";
              }},
             {"unarchiver on a worker",
              [&] {
                  // Declared before the unarchiver, so it is destroyed after it and the pointer
                  // given to setDelegate stays valid for the unarchiver's whole life.
                  FinishingDelegate delegate;
                  const auto unarchiver = update::SUUnarchiver::unarchiverForPath(archive, extractInto());
                  unarchiver->setDelegate(&delegate);
                  unarchiver->start();
                  EXPECT_TRUE(testsupport::waitFor([&] { return !delegate.outcome.isEmpty(); }, 20000));
                  return delegate.outcome == QLatin1String("finished");
              }},
         }},
        // With its own file GIO finds no schema here to set (the downloads
        // test installs one and sets the picture through it).
        {"libgio", [](QList<QByteArray> files) { platform::desktop::setDesktopPictureLibraryFilesForTesting(std::move(files)); },
         Calls{
             {"desktop picture on GNOME",
              [&] {
                  // The variable belongs to the whole process, so GNOME is set just around the
                  // call and the saved value is written back before the wait.
                  const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
                  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
                  // The optional tells no answer yet from an empty answer; an answer with an empty
                  // text counts as a failure.
                  std::optional<QString> used;
                  platform::desktop::setDesktopPicture(plain, &context, [&](const QString &how) { used = how; });
                  qputenv("XDG_CURRENT_DESKTOP", desktop);
                  EXPECT_TRUE(testsupport::waitFor([&] { return used.has_value(); }));
                  return used && !used->isEmpty();
              }},
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.library);
        {
            testsupport::LogCapture log;
            row.loadFrom({"libglimmora-nowhere.so.0"});
            // Two rounds show that a failed load is not logged again: the nine libcrypto calls
            // fail 18 times in all, yet one line is expected below.
            for (int round = 0; round < 2; ++round) {
                for (const auto &[call, succeeded] : row.calls)
                    EXPECT_FALSE(succeeded()) << call << ", round " << round;
            }
            // The row's name is part of the searched text, so it must be spelled as the log spells
            // it.
            const QString loadFailure = QLatin1String(row.library) + QStringLiteral(" could not be loaded: ");
            EXPECT_EQ(log.lines().filter(loadFailure).size(), 1) << log.lines().join(u'\n').toStdString();
        }
        // An empty list brings back the library's own file. It is done for libgio too, whose calls
        // are not repeated, so that no row leaves its library unusable.
        row.loadFrom({});
        if (row.checkedWithItsOwnFile) {
            for (const auto &[call, succeeded] : row.calls)
                EXPECT_TRUE(succeeded()) << call;
        }
    }
    // The log path is changed before the scratch folder, which holds the log, is deleted at the
    // end of the test.
    update::setUpdaterLogPathForTesting(QString());
}

} // namespace
