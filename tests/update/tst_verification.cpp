// Whether a downloaded update may be installed: the DSA signature of the
// archive and the tree signature of the unpacked tree, with keys made in the
// test and archives packed by the release tool's functions.
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Signatures.h"
#include "platform/foundation/UserDefaults.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUDSAVerifier.h"
#include "update/SUHost.h"
#include "update/SUInstaller.h"
#include "update/SULog.h"
#include "update/SUUnarchiver.h"
#include "update/SUUpdateVerification.h"

#include "tests/update/ReleaseFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace updatetest;

namespace {

// Grouping counts only alphabet characters, so "T W=F u" is read as TWFu. Each character carries
// six bits: the three of "TWE=" hold 18, which is two whole bytes with two bits dropped, while the
// lone T after "TWFu" holds six, less than a byte. An empty text and one with no alphabet
// character both give no bytes rather than an error.
TEST(LenientBase64, SkipsWhatIsOutsideTheAlphabetAndKeepsShortLastGroups)
{
    const struct {
        const char *text;
        QByteArray bytes;
    } rows[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},       // "=" skipped, a group of three gives two bytes
        {"TQ==", "M"},        // a group of two gives one
        {"TWFuT", "Man"},     // a single leftover gives nothing
        {"TW\nFu\r\n", "Man"},
        {"T W=F u", "Man"},   // "=" inside is skipped, not an end
        {"TWFu==TWFu", "ManMan"},
        {"", ""},
        {"!!!", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(update::decodeLenientBase64(QString::fromLatin1(row.text)), row.bytes) << row.text;
}

// Gives each test its own installed tree of version 1.0, with the updater's log and the running
// program's path pointed into a scratch folder. Those two paths are set through static or free
// functions rather than on the host, so they outlast the fixture object and have to be put back.
class VerificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so nothing is written to paths
        // built from an invalid folder. TearDown still runs.
        ASSERT_TRUE(scratch.isValid());
        update::setUpdaterLogPathForTesting(scratch.filePath(QStringLiteral("UpdaterLog.log")));
        running = scratch.filePath(QStringLiteral("installed/Glimmora"));
        // The tree gets the maker's public keys but no manifest or signature yet. A test that
        // needs the running tree itself to be signed calls signTree on it.
        makeTree(running, QStringLiteral("1.0"), &makerKeys());
        update::SUHost::setRunningProgramTreeForTesting(running);
        defaults = std::make_unique<platform::UserDefaults>(scratch.filePath(QStringLiteral("defaults.plist")));
        host = std::make_unique<update::SUHost>(running, defaults.get());
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so neither setting is left naming a folder that
        // QTemporaryDir is about to delete.
        update::SUHost::setRunningProgramTreeForTesting(QString());
        update::setUpdaterLogPathForTesting(QString());
    }

    // A release tree of 1.1 made from the running tree with `keys`.
    QString releaseTree(const releasetool::Keys &keys, const QString &name)
    {
        // The release is built from the running tree as it is at this moment, so a test that edits
        // the running Info.plist has to make its releases first.
        QString error;
        const auto release = releasetool::makeRelease(running, scratch.filePath(name), QStringLiteral("1.1"),
                                                      QString(), keys, &error);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // here and the test goes on with a path that may not exist.
        EXPECT_TRUE(release) << error.toStdString();
        return scratch.filePath(name + QStringLiteral("/tree-1.1/Glimmora"));
    }

    // Packs `tree`, unpacks it into a fresh folder, and answers the verdict
    // for the archive signed as `sign` gives.
    bool verdict(const QString &tree, const std::function<QString(const QString &archive)> &sign, const QString &name)
    {
        const QString archive = scratch.filePath(name + QStringLiteral(".tar.gz"));
        QString error;
        const auto entries = releasetool::treeEntries(tree, QStringLiteral("Glimmora"), &error);
        // The && keeps *entries from being read when listing the tree failed. The archive is then
        // not written either, and the later steps fail too.
        EXPECT_TRUE(entries && releasetool::writeArchive(archive, releasetool::ArchiveFormat::TarGzip, *entries, &error))
            << error.toStdString();
        // The name has to be new within a test: mkpath also succeeds on an existing folder, and
        // files left from an earlier case would mix with this tree.
        const QString extracted = scratch.filePath(name + QStringLiteral("-extracted"));
        EXPECT_TRUE(QDir().mkpath(extracted));
        EXPECT_TRUE(update::SUUnarchiver::extract(archive, update::ArchiveKind::TarGzip, extracted, {}, nullptr, &error))
            << error.toStdString();
        // The signature covers the bytes of the finished archive, so the caller passes a function
        // to be run now and not a ready text. The result goes on as a plain bool, and
        // validateUpdate weighs it against the unpacked tree.
        const bool dsa = update::archiveSignatureIsValid(archive, sign(archive), *host);
        return update::validateUpdate(extracted, dsa, *host);
    }

    // Members are destroyed in reverse order: the host first, since it was given a raw pointer to
    // the defaults, then the defaults, and the folder holding their files last.
    QTemporaryDir scratch;
    QString running;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<update::SUHost> host;
};

QString signedBy(const releasetool::Keys &keys, const QString &archive)
{
    return releasetool::dsaSignatureOfFile(archive, keys.dsaPrivatePem);
}

// Well formed and made with the right key, so a refusal comes from the mismatch with the archive
// and not from a decoding error. The archive path is ignored; the parameter is there to fit the
// sign callback.
QString wrongSignature(const QString &)
{
    // A valid signature by the right key, of other bytes.
    const QByteArray digest = platform::crypto::sha1("something else");
    return QString::fromLatin1(
        platform::crypto::sign(platform::crypto::SignatureKind::DsaSha1, makerKeys().dsaPrivatePem, digest).toBase64());
}

// One table: which proof carries which update.
TEST_F(VerificationTest, TheTreeSignatureDecidesFirstElseTheArchivesSignature)
{
    const QString signedTree = releaseTree(makerKeys(), QStringLiteral("maker"));
    const QString otherTree = releaseTree(otherKeys(), QStringLiteral("other"));

    // Variants of one signed tree, each made by changing a copy.
    const auto variant = [&](const QString &name, const std::function<void(const QString &)> &change) {
        // Each variant has a folder of its own, so the last path component stays Glimmora and the
        // changes cannot touch one another or the signed original.
        const QString copy = scratch.filePath(QStringLiteral("variants/") + name + QStringLiteral("/Glimmora"));
        // Drops the last component, so ".../variants/extra/Glimmora" gives ".../variants/extra",
        // the folder that copyTree then copies into.
        QDir().mkpath(copy.section(u'/', 0, -2));
        QString error;
        EXPECT_TRUE(update::SUInstaller::copyTree(signedTree, copy, &error)) << error.toStdString();
        change(copy);
        return copy;
    };
    // With both files gone the tree carries no signature at all, which is a different case from a
    // signature that fails to verify.
    const QString unsignedTree = variant(QStringLiteral("unsigned"), [](const QString &tree) {
        QFile::remove(tree + QStringLiteral("/GlimmoraTree.manifest"));
        QFile::remove(tree + QStringLiteral("/GlimmoraTree.sig"));
    });
    // The size stays the same, so only the content hash can tell. This relies on the image having
    // more than eleven bytes and something other than 'q' at index 10; otherwise the tree would
    // still match its manifest.
    const QString oneByte = variant(QStringLiteral("one-byte"), [](const QString &tree) {
        QByteArray bytes = readFile(tree + QStringLiteral("/share/glimmora.png"));
        bytes[10] = 'q';
        writeFile(tree + QStringLiteral("/share/glimmora.png"), bytes);
    });
    // The manifest is left as signed and has no line for this file, so checking only the listed
    // files would miss it.
    const QString extraFile = variant(QStringLiteral("extra"), [](const QString &tree) {
        writeFile(tree + QStringLiteral("/bin/extra"), "#!/bin/sh\n", 0755);
    });
    const QString missingFile = variant(QStringLiteral("missing"), [](const QString &tree) {
        QFile::remove(tree + QStringLiteral("/share/glimmora.png"));
    });
    // The bytes are untouched. The manifest holds the mode next to the hash, so 100644 turning
    // into 100755 is enough to break the match.
    const QString otherMode = variant(QStringLiteral("mode"), [](const QString &tree) {
        ::chmod(QFile::encodeName(tree + QStringLiteral("/share/glimmora.png")).constData(), 0755);
    });
    const QString movedLink = variant(QStringLiteral("link"), [](const QString &tree) {
        // QFile::link fails when the name is already taken, so the old link has to go first.
        QFile::remove(tree + QStringLiteral("/libexec/run"));
        // From libexec this target still lies inside the tree, so the refusal comes from the
        // changed target and not from the rule against links that leave the tree.
        QFile::link(QStringLiteral("../share/glimmora.png"), tree + QStringLiteral("/libexec/run"));
    });

    const auto bySigner = [](const releasetool::Keys &keys) {
        // The returned lambda holds a reference to the keys and runs only in the loop below, so
        // bySigner must be given keys that live that long, never a temporary.
        return [&keys](const QString &archive) { return signedBy(keys, archive); };
    };
    const auto none = [](const QString &) { return QString(); };
    // The altered trees mostly go with a wrong archive signature. The last two rows repeat the
    // refusal with a right one, showing that a good archive signature does not rescue a bad tree
    // while the running tree has a tree key.
    const struct {
        const char *name;
        QString tree;
        std::function<QString(const QString &)> sign;
        bool passes;
    } rows[] = {
        {"tree-signed, no DSA signature", signedTree, none, true},
        {"tree-signed, wrong DSA signature", signedTree, wrongSignature, true},
        {"tree-signed, right DSA signature", signedTree, bySigner(makerKeys()), true},
        // The running tree has a tree key: the archive's signature alone is not enough.
        {"unsigned tree, right DSA signature", unsignedTree, bySigner(makerKeys()), false},
        {"unsigned tree, wrong DSA signature", unsignedTree, wrongSignature, false},
        {"unsigned tree, no DSA signature", unsignedTree, none, false},
        {"another maker's keys throughout", otherTree, bySigner(otherKeys()), false},
        {"one byte changed after signing", oneByte, wrongSignature, false},
        {"a file added after signing", extraFile, wrongSignature, false},
        {"a file removed after signing", missingFile, wrongSignature, false},
        {"a mode changed after signing", otherMode, wrongSignature, false},
        {"a link retargeted after signing", movedLink, wrongSignature, false},
        {"one byte changed, right DSA signature", oneByte, bySigner(makerKeys()), false},
        {"another maker's tree, right DSA signature", otherTree, bySigner(makerKeys()), false},
    };
    // Numbers the cases from case0 to case13, giving each its own archive and extraction folder.
    int n = 0;
    for (const auto &row : rows)
        EXPECT_EQ(verdict(row.tree, row.sign, QStringLiteral("case%1").arg(n++)), row.passes) << row.name;
}

TEST_F(VerificationTest, ATreeOfAnotherIdentifierOrWithoutARunningKeyFallsToTheArchivesSignature)
{
    // Made while the running tree still has its tree key, because the key is removed from the
    // running Info.plist further down.
    const QString signedTree = releaseTree(makerKeys(), QStringLiteral("maker"));
    QString reason;
    // Shows that this tree is accepted at first, so the refusal of the same tree below can only
    // come from the missing running key.
    EXPECT_TRUE(update::SUCodeSigningVerifier::codeSignatureIsValidAtPath(signedTree, &reason)) << reason.toStdString();

    // The update names another program: its signature does not count.
    const QString renamed = scratch.filePath(QStringLiteral("renamed/Glimmora"));
    // Same keys and a fresh, proper signature: the identifier is what sets this tree apart from an
    // acceptable one.
    makeTree(renamed, QStringLiteral("1.1"), &makerKeys(), QStringLiteral("org.example.Other"));
    ASSERT_TRUE(releasetool::signTree(renamed, makerKeys().treePrivatePem, &reason));
    EXPECT_FALSE(update::SUCodeSigningVerifier::codeSignatureIsValidAtPath(renamed, &reason));

    // A running tree without a tree key accepts no tree signature.
    QVariantMap info = platform::plist::readFile(running + QStringLiteral("/Info.plist"))->toMap();
    // Only the tree key is dropped; the rest of the plist is written back, and the archive's
    // signature can still be checked at the end.
    info.remove(QStringLiteral("GLMTreePublicKey"));
    ASSERT_TRUE(platform::plist::writeFile(running + QStringLiteral("/Info.plist"), info));
    EXPECT_FALSE(update::runningTreeHasTreeKey());
    EXPECT_FALSE(update::SUCodeSigningVerifier::codeSignatureIsValidAtPath(signedTree, &reason));
    // The same pairing as the table's "tree-signed, wrong DSA signature" row, which passes there.
    // Without the running key neither proof is left.
    EXPECT_FALSE(verdict(signedTree, wrongSignature, QStringLiteral("keyless")));
    EXPECT_TRUE(readFile(update::updaterLogPath()).contains("Code signature check on update failed: "));
    // Without a tree key of its own, the archive's signature carries the update.
    EXPECT_TRUE(verdict(signedTree, [](const QString &archive) { return signedBy(makerKeys(), archive); },
                        QStringLiteral("keyless-dsa")));
}

// Three key forms times four signature endings make twelve pairs, each tried with a right and a
// wrong signature, so tolerance for layout is shown not to become tolerance for a bad signature.
TEST_F(VerificationTest, KeyAndSignatureTextsInEveryAcceptedFormGiveTheSameResults)
{
    const QString archive = scratch.filePath(QStringLiteral("a.tar.gz"));
    // Only the file's bytes are signed and checked, so it need not be a real archive.
    ASSERT_TRUE(writeFile(archive, QByteArray(5000, 'z')));
    const QString right = signedBy(makerKeys(), archive);
    const QString wrong = wrongSignature(archive);
    const QString pem = QString::fromLatin1(makerKeys().dsaPublicPem);
    QString oneLine = pem;
    // Leaves the bare base64 body on one line, without the BEGIN and END lines.
    oneLine.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----")).remove(QStringLiteral("-----END PUBLIC KEY-----")).remove(u'\n');
    const QString indented = QStringLiteral("\n\n  ") + pem.split(u'\n').join(QStringLiteral("\n\t  ")) + QStringLiteral("\n\n");
    const QString keys[] = {pem, oneLine, indented};
    for (const QString &key : keys) {
        // These endings are all outside the base64 alphabet, so the lenient decoder gives the same
        // signature bytes for each.
        for (const QString &suffix : {QString(), QStringLiteral("\n"), QStringLiteral("=="), QStringLiteral("=\n")}) {
            EXPECT_TRUE(update::SUDSAVerifier::validatePath(archive, right + suffix, key)) << key.toStdString();
            EXPECT_FALSE(update::SUDSAVerifier::validatePath(archive, wrong + suffix, key)) << key.toStdString();
        }
    }
    // Every missing part, another key, another kind of key, a cut signature.
    EXPECT_FALSE(update::SUDSAVerifier::validatePath(archive, right, QString()));
    EXPECT_FALSE(update::SUDSAVerifier::validatePath(archive, QString(), pem));
    EXPECT_FALSE(update::SUDSAVerifier::validatePath(scratch.filePath(QStringLiteral("none")), right, pem));
    EXPECT_FALSE(update::SUDSAVerifier::validatePath(archive, right, QString::fromLatin1(otherKeys().dsaPublicPem)));
    // A valid public key, but the tree's and not a DSA one, so it must be refused and not tried
    // with another scheme.
    EXPECT_FALSE(update::SUDSAVerifier::validatePath(archive, right, QString::fromLatin1(makerKeys().treePublicPem)));
    EXPECT_FALSE(update::SUDSAVerifier::validatePath(archive, right.left(right.size() / 2), pem));
    // The signature is the one the openssl command line makes: over the
    // archive's SHA-1 digest, hashed again by the scheme.
    const QByteArray sha1 = *platform::crypto::digestOfFile(platform::crypto::DigestKind::Sha1, archive);
    // The digest read from the file must equal the one over the bytes in memory, since the next
    // check passes it on in place of the file.
    EXPECT_EQ(sha1, platform::crypto::sha1(readFile(archive)));
    EXPECT_TRUE(update::SUDSAVerifier::validateDigest(sha1, right, pem));
}

TEST_F(VerificationTest, TheRunningTreeCountsAsSignedOnlyWithKeyManifestAndVerifyingSignature)
{
    EXPECT_FALSE(update::SUCodeSigningVerifier::hostApplicationIsCodeSigned()); // no manifest yet
    QString error;
    ASSERT_TRUE(releasetool::signTree(running, makerKeys().treePrivatePem, &error)) << error.toStdString();
    EXPECT_TRUE(update::SUCodeSigningVerifier::hostApplicationIsCodeSigned());
    // Signing again replaces the manifest's signature with one that is valid under the other
    // maker's key, while the running tree still names the first maker's.
    ASSERT_TRUE(releasetool::signTree(running, otherKeys().treePrivatePem, &error));
    EXPECT_FALSE(update::SUCodeSigningVerifier::hostApplicationIsCodeSigned()); // not its own key
}

// A manifest line is the SHA-256 in hex, the mode and the path. Folders get no line of their own,
// and a link is hashed by its target text, here "../b", not by the file it leads to.
TEST(TreeManifest, ListsFilesAndLinksInPathOrderAndRefusesWhatATreeMayNotHold)
{
    QTemporaryDir scratch;
    const QString tree = scratch.filePath(QStringLiteral("t"));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/b"), "b", 0755));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a/z"), "z"));
    // The space sorts before the slash, so "a b" comes ahead of "a/l" and "a/z". Walking folder by
    // folder in name order would list the contents of "a" first and give a different manifest.
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a b"), "ab"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../b"), tree + QStringLiteral("/a/l")));
    const auto manifest = update::buildTreeManifest(tree);
    ASSERT_TRUE(manifest);
    const auto hex = [](const QByteArray &bytes) { return platform::crypto::sha256(bytes).toHex(); };
    EXPECT_EQ(*manifest, hex("ab") + " 100644 a b\n" + hex("../b") + " 120777 a/l\n" + hex("z") + " 100644 a/z\n"
                             + hex("b") + " 100755 b\n");

    // "../../x" from the folder "a" climbs above the tree, whereas the "../b" accepted earlier
    // stays inside. A fifo is neither a file nor a link, and a line break in a name would split
    // its manifest line in two.
    const struct {
        const char *name;
        std::function<void()> add;
    } refused[] = {
        {"a link out of the tree", [&] { QFile::link(QStringLiteral("../../x"), tree + QStringLiteral("/a/out")); }},
        {"an absolute link", [&] { QFile::link(QStringLiteral("/etc"), tree + QStringLiteral("/abs")); }},
        {"a fifo", [&] { ::mkfifo(QFile::encodeName(tree + QStringLiteral("/fifo")).constData(), 0644); }},
        {"a line break in a name", [&] { writeFile(tree + QStringLiteral("/x\ny"), "x"); }},
    };
    for (const auto &row : refused) {
        // The copy is taken before the entry is added and put back afterwards, so each row meets a
        // tree with a single fault. Copying later would carry one row's entry into the next.
        const QString copy = scratch.filePath(QStringLiteral("copy"));
        QDir(copy).removeRecursively();
        ASSERT_TRUE(update::SUInstaller::copyTree(tree, copy, nullptr));
        row.add();
        // This also catches a row whose entry was never created: the manifest would then be built
        // and the check would fail.
        EXPECT_FALSE(update::buildTreeManifest(tree)) << row.name;
        QDir(tree).removeRecursively();
        ASSERT_TRUE(update::SUInstaller::copyTree(copy, tree, nullptr));
    }
}

} // namespace
