/*
 * Builds, reads and proves the signed listing of a tree's files. provedTreeManifestAt works from
 * an open folder descriptor and returns parsed entries, while codeSignatureIsValidAtPath works
 * from a path and also rebuilds the listing from disk to compare it with the signed one. In both,
 * the signature is verified over the raw manifest bytes before those bytes are parsed or compared.
 * The key comes from the caller or from an "Info.plist", and no state is kept between calls.
 */
#include "update/SUCodeSigningVerifier.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Signatures.h"
#include "platform/foundation/RegularFile.h"
#include "update/SUDSAVerifier.h"
#include "update/SUHost.h"
#include "update/SUPathRules.h"
#include "update/SUTreeFiles.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace update {
namespace {

// A missing or unreadable property list gives an empty map, so lookups in it yield empty strings
// and the callers fail on those.
QVariantMap treeInfo(const QString &treePath)
{
    return readPropertyListAt(AT_FDCWD, treePath + QStringLiteral("/Info.plist")).value_or(QVariantMap());
}

// The manifest and the decoded signature of the tree whose files are
// `prefix` + name in `folderFd` ("" with a tree's descriptor, "<path>/"
// with AT_FDCWD), each read within its bound; empty when missing, no regular
// file or too large.
struct TreeSignature {
    QByteArray manifest;
    // Kept undecoded because provedTreeManifestAt hands exactly these bytes to its caller;
    // signature() decodes them again on each call.
    QByteArray signatureFile; // Base64 text
    QByteArray signature() const { return decodeLenientBase64(QString::fromLatin1(signatureFile)); }
};
TreeSignature readTreeSignatureAt(int folderFd, const QString &prefix)
{
    // A failed read becomes the same empty array as an empty file, so one isEmpty() test in the
    // callers covers both.
    const auto read = [&](const char *name, qint64 maxBytes) {
        return platform::files::readRegularFileAt(folderFd, prefix + QLatin1String(name), maxBytes)
            .value_or(QByteArray());
    };
    const QByteArray manifest = read(kTreeManifestName, kMaxTreeManifestBytes);
    return {manifest, read(kTreeSignatureName, kMaxTreeSignatureBytes)};
}

// A depth-first walk that gathers lines across its recursion and stops as a whole at the first
// failure, with the reason in `error`. The lines are left in the order of the visit;
// buildTreeManifest sorts them.
struct ManifestWalk {
    QString root;
    QList<QByteArray> lines; // each "<path>\0<line>" for sorting by path
    QString error;

    // `relativeFolder` is empty for the root itself. A folder adds no line of its own, only those
    // of the files and links below it.
    bool walk(const QString &relativeFolder)
    {
        const QString folder = relativeFolder.isEmpty() ? root : root + u'/' + relativeFolder;
        QDir dir(folder);
        // Hidden brings in dot files, System brings in broken links, FIFOs and devices. Without
        // these filters such entries would go unnoticed instead of being listed or refused.
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name);
        for (const QString &name : names) {
            const QString relative = relativeFolder.isEmpty() ? name : relativeFolder + u'/' + name;
            // The manifest cannot hold its own digest or that of the signature made over it. The
            // two names are skipped at the top only; the same name in a subfolder is listed like
            // any other file.
            if (relativeFolder.isEmpty()
                && (name == QLatin1String(kTreeManifestName) || name == QLatin1String(kTreeSignatureName)))
                continue;
            // A line break ends a manifest entry, so a name holding one could pass for two
            // entries. Spaces do no harm, since the path is the last field.
            if (name.contains(u'\n') || name.contains(u'\r')) {
                error = QStringLiteral("a name with a line break: %1").arg(relative);
                return false;
            }
            const QString full = root + u'/' + relative;
            const QByteArray native = QFile::encodeName(full);
            struct stat st {};
            // lstat reports a link itself and not what it points to. A link to a folder is
            // therefore listed as a link and not entered, which also keeps the walk out of link
            // cycles.
            if (::lstat(native.constData(), &st) != 0) {
                error = QStringLiteral("cannot read %1").arg(relative);
                return false;
            }
            QByteArray digestHex;
            if (S_ISDIR(st.st_mode)) {
                if (!walk(relative))
                    return false;
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                // readlink cuts a long target without an error. The extra byte makes this visible:
                // a count above PATH_MAX means the target did not fit the limit.
                QByteArray target(qsizetype(PATH_MAX) + 1, '\0');
                const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
                if (n < 0 || n > PATH_MAX) {
                    error = QStringLiteral("cannot read the link %1").arg(relative);
                    return false;
                }
                // readlink writes no terminating NUL, so the returned count is the only sign of
                // where the target ends.
                target.truncate(qsizetype(n));
                if (!linkTargetStaysInside(relative, QFile::decodeName(target))) {
                    error = QStringLiteral("the link %1 leaves the tree").arg(relative);
                    return false;
                }
                // The digest covers the link's raw bytes; the decoded form serves only the check
                // above.
                digestHex = platform::crypto::sha256(target).toHex();
            } else if (S_ISREG(st.st_mode)) {
                const auto digest = platform::crypto::digestOfFile(platform::crypto::DigestKind::Sha256, full);
                if (!digest) {
                    error = QStringLiteral("cannot read %1").arg(relative);
                    return false;
                }
                digestHex = digest->toHex();
            } else {
                error = QStringLiteral("neither file, folder nor link: %1").arg(relative);
                return false;
            }
            // A link gets a fixed mode, so its line does not depend on the permission bits a file
            // system reports for links. For a file the mask keeps the type and the permission
            // bits: a regular file with 0755 gives 0100755, written as "100755".
            const unsigned mode = S_ISLNK(st.st_mode) ? 0120777u : unsigned(st.st_mode & (S_IFMT | 07777));
            const QByteArray path = relative.toUtf8();
            // A path cannot contain a NUL byte, so the first one in the entry surely ends the sort
            // key. For "bin/app" the entry is "bin/app", NUL, then "<64 hex digits> 100755
            // bin/app" and a line break.
            lines.append(path + '\0' + digestHex + ' ' + QByteArray::number(mode, 8) + ' ' + path + '\n');
        }
        return true;
    }
};

// A manifest line's three fields, split at its first two spaces; none when
// it has fewer.
struct ManifestLine {
    QByteArray digest;
    QByteArray mode;
    QByteArray path;
};
// Only the first two spaces count, so a path may contain more. In "ab 100644 my file" they are at
// 2 and 9, which gives "ab", the six characters "100644" and "my file".
std::optional<ManifestLine> splitManifestLine(const QByteArray &line)
{
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0)
        return std::nullopt;
    return ManifestLine{line.left(first), line.mid(first + 1, second - first - 1), line.mid(second + 1)};
}

// The manifest with each file's mode as an install gives it (0755 with an
// execute bit, else 0644; see installedFileMode): the install sets modes
// itself, so a signed 0664 or 0600 is installed as 0644, while whether a
// file may be run still has to match what was signed.
QByteArray withInstalledModes(const QByteArray &manifest)
{
    QByteArray out;
    out.reserve(manifest.size());
    for (const QByteArray &line : manifest.split('\n')) {
        if (line.isEmpty())
            continue;
        const auto fields = splitManifestLine(line);
        bool ok = false;
        // `ok` stays false when the line did not split, so such a line is copied as it is below.
        const uint mode = fields ? fields->mode.toUInt(&ok, 8) : 0;
        // Only regular files are rewritten: 100664 becomes 100644 and 100775 becomes 100755. Links
        // and unreadable lines are kept unchanged, so a difference in them still shows when two
        // manifests are compared.
        if (ok && S_ISREG(mode))
            out += fields->digest + ' ' + QByteArray::number(S_IFREG | installedFileMode(mode), 8) + ' ' + fields->path + '\n';
        else
            out += line + '\n';
    }
    return out;
}

} // namespace

// A tree without files gives an empty manifest, which is a result and not a failure; callers must
// tell it apart from none.
std::optional<QByteArray> buildTreeManifest(const QString &treePath, QString *error)
{
    ManifestWalk walk{treePath, {}, {}};
    struct stat st {};
    // A tree path that is itself a symbolic link is refused here, because lstat does not report it
    // as a folder.
    if (::lstat(QFile::encodeName(treePath).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("no tree at %1").arg(treePath);
        return std::nullopt;
    }
    if (!walk.walk(QString())) {
        if (error)
            *error = walk.error;
        return std::nullopt;
    }
    // The visit order is not the byte order of whole paths: the walk enters folder "a" before it
    // reaches "a-b", yet "a-b" sorts before "a/b" because '-' is 0x2d and '/' is 0x2f. Comparing
    // as uchar puts UTF-8 bytes from 0x80 up after ASCII even where char is signed.
    std::sort(walk.lines.begin(), walk.lines.end(), [](const QByteArray &a, const QByteArray &b) {
        return std::lexicographical_compare(a.begin(), a.begin() + a.indexOf('\0'), b.begin(), b.begin() + b.indexOf('\0'),
                                            [](char x, char y) { return uchar(x) < uchar(y); });
    });
    QByteArray manifest;
    // Drops the sort key and its NUL, leaving the bare manifest line.
    for (const QByteArray &line : walk.lines)
        manifest += line.mid(line.indexOf('\0') + 1);
    return manifest;
}

// One bad line discards the whole result, so a caller never works with part of a manifest. Empty
// pieces, such as the one after the last line break, are passed over.
std::optional<QList<ListedEntry>> parseTreeManifest(const QByteArray &manifest)
{
    QList<ListedEntry> entries;
    for (const QByteArray &line : manifest.split('\n')) {
        if (line.isEmpty())
            continue;
        const auto fields = splitManifestLine(line);
        bool ok = false;
        ListedEntry entry;
        if (fields) {
            entry.digest = QByteArray::fromHex(fields->digest);
            entry.mode = fields->mode.toUInt(&ok, 8);
            entry.path = fields->path;
        }
        // A SHA-256 digest is 32 bytes, hence 64 hex digits. The mode must include the type bits
        // of a file or a link: "100644" passes, while "644" or a folder's "40755" is refused.
        if (!ok || fields->digest.size() != 64 || entry.digest.size() != 32 || entry.path.isEmpty()
            || (!S_ISREG(entry.mode) && !S_ISLNK(entry.mode)))
            return std::nullopt;
        entries.append(entry);
    }
    return entries;
}

std::optional<QList<ListedEntry>> provedTreeManifestAt(int treeFd, const QByteArray &key, QByteArray *manifest,
                                                       QByteArray *signature, QString *error)
{
    const auto fail = [error](const QString &reason) -> std::optional<QList<ListedEntry>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const TreeSignature read = readTreeSignatureAt(treeFd, QString());
    // The text may be present and still decode to nothing, so the decoded signature is what gets
    // tested.
    if (read.manifest.isEmpty() || read.signature().isEmpty())
        return fail(QStringLiteral("the update carries no tree signature"));
    if (!platform::crypto::verifySignature(platform::crypto::SignatureKind::Ed25519, key, read.manifest, read.signature()))
        return fail(QStringLiteral("the tree signature does not verify with the running tree's key"));
    // Parsing comes after the verification, so the parser sees only bytes the key has vouched for.
    auto entries = parseTreeManifest(read.manifest);
    if (!entries)
        return fail(QStringLiteral("the update's signed manifest cannot be read"));
    // Both outputs may be null and are written on success only; after a failure they hold what the
    // caller had put there. `signature` receives the Base64 text, not the decoded bytes.
    if (manifest)
        *manifest = read.manifest;
    if (signature)
        *signature = read.signatureFile;
    return entries;
}

bool SUCodeSigningVerifier::codeSignatureIsValidAtPath(const QString &path, QString *error)
{
    return codeSignatureIsValidAtPath(path, SUHost::runningProgramTree(), error);
}

// The checks run from cheap to costly: identifier and signature are settled from a few small reads
// before buildTreeManifest hashes the files.
bool SUCodeSigningVerifier::codeSignatureIsValidAtPath(const QString &path, const QString &runningTree, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (runningTree.isEmpty())
        return fail(QStringLiteral("the program does not run from a tree"));
    const QVariantMap running = treeInfo(runningTree);
    const QByteArray key = publicKeyDerFromText(running.value(QLatin1String(kTreePublicKeyKey)).toString());
    if (key.isEmpty())
        return fail(QStringLiteral("the running tree has no tree key"));
    const QString identifier = running.value(QStringLiteral("CFBundleIdentifier")).toString();
    // An empty identifier is refused by itself, since two trees that both lack one would otherwise
    // compare as equal.
    if (identifier.isEmpty() || treeInfo(path).value(QStringLiteral("CFBundleIdentifier")).toString() != identifier)
        return fail(QStringLiteral("the update's identifier is not %1").arg(identifier));
    const TreeSignature read = readTreeSignatureAt(AT_FDCWD, path + u'/');
    const QByteArray &manifest = read.manifest;
    const QByteArray signature = read.signature();
    if (manifest.isEmpty() || signature.isEmpty())
        return fail(QStringLiteral("the update carries no tree signature"));
    if (!platform::crypto::verifySignature(platform::crypto::SignatureKind::Ed25519, key, manifest, signature))
        return fail(QStringLiteral("the tree signature does not verify with the running tree's key"));
    // The signature proves only the manifest's text. Rebuilding the listing ties that text to the
    // disk: an added file gives one line more, a missing one a line less, and a changed one
    // another digest.
    QString reason;
    const auto actual = buildTreeManifest(path, &reason);
    if (!actual)
        return fail(reason);
    // Whole texts are compared, so the signed lines must be in the order buildTreeManifest sorts
    // them. A file signed as 100644 and present as 100600 still matches, because both sides are
    // brought to 100644.
    if (withInstalledModes(*actual) != withInstalledModes(manifest))
        return fail(QStringLiteral("the update's files differ from its signed manifest"));
    return true;
}

// The key is taken from the same tree, so this tells whether key, manifest and signature fit
// together; it does not compare the files with the manifest.
bool SUCodeSigningVerifier::treeIsSigned(const QString &treePath)
{
    if (treePath.isEmpty())
        return false;
    const QByteArray key = publicKeyDerFromText(treeInfo(treePath).value(QLatin1String(kTreePublicKeyKey)).toString());
    const TreeSignature read = readTreeSignatureAt(AT_FDCWD, treePath + u'/');
    const QByteArray &manifest = read.manifest;
    const QByteArray signature = read.signature();
    return !key.isEmpty() && !manifest.isEmpty()
        && platform::crypto::verifySignature(platform::crypto::SignatureKind::Ed25519, key, manifest, signature);
}

// Outside a tree the path is empty, which treeIsSigned answers with false.
bool SUCodeSigningVerifier::hostApplicationIsCodeSigned()
{
    return treeIsSigned(SUHost::runningProgramTree());
}

} // namespace update
