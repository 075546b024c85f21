/*
 * Makes signed releases of a program tree and the feed text that offers them. Key pairs are
 * created or loaded as PEM text, and their public halves go into the tree's Info.plist. The
 * Ed25519 key signs a manifest built from the finished tree; the DSA key signs the archive packed
 * from that tree. The order therefore matters: property list, manifest and signature, archive,
 * archive signature, feed item, since a later change to an earlier product leaves what was signed
 * out of date. Failures come back as false, an empty value or nullopt, with a reason where the
 * caller passed a string for it.
 */
#include "tools/releasetool/ReleaseTool.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Signatures.h"
#include "platform/foundation/PropertyList.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUInstaller.h"
#include "update/SUTreeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace releasetool {
namespace {

// Returns false so that a bool function can report and fail in one statement; functions returning
// an optional call it and then return nullopt. A null `error` drops the reason.
bool setError(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Creates a new file and forces its bytes to disk. O_EXCL makes an existing path fail, so callers
// that replace a file must remove it first. The mode applies from creation (less the umask), so a
// private key is at no moment readable under wider permissions.
bool writePrivate(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // A short write counts as failure, not as something to continue.
    bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    // The close stands left of && so that it runs even when the write failed; its own error also
    // fails the call.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// An unreadable file and an empty one give the same empty result, which loadKeys treats as a
// missing key.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks for ".git" in the folder and then in its parents until cdUp fails, as it does at the root.
// Testing for existence alone matches a ".git" folder as well as the ".git" file of a linked work
// tree.
bool insideGitWorkTree(const QString &folder)
{
    QDir dir(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git"))))
            return true;
        if (!dir.cdUp())
            return false;
    }
}

// These deleters let the early error returns in writeArchive release libarchive's objects.
struct WriteFree {
    void operator()(struct archive *a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(struct archive_entry *e) const { archive_entry_free(e); }
};

// The order is shared with the `contents` arrays in makeKeys and loadKeys, which pair names and
// fields by index. Private halves sit at even indexes, and makeKeys picks the file modes by that.
const char *const kKeyFiles[] = {"dsa_priv.pem", "dsa_pub.pem", "tree_priv.pem", "tree_pub.pem"};

} // namespace

// All or nothing: if either pair fails, all four fields stay empty, so makeKeys needs to test only
// one of them.
Keys generateKeys(int dsaBits)
{
    using namespace platform::crypto;
    const KeyPair dsa = generateKeyPair(SignatureKind::DsaSha1, dsaBits);
    const KeyPair tree = generateKeyPair(SignatureKind::Ed25519);
    if (dsa.publicDer.isEmpty() || tree.publicDer.isEmpty())
        return {};
    return {dsa.privatePem, publicKeyPem(dsa.publicDer), tree.privatePem, publicKeyPem(tree.publicDer)};
}

bool makeKeys(const QString &folder, QString *error)
{
    if (insideGitWorkTree(folder))
        return setError(error, QStringLiteral("%1 is inside a git work tree: keep private keys out of repositories").arg(folder));
    // mkpath accepts a folder that exists already, so the chmod is what narrows its permissions in
    // both cases.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return setError(error, QStringLiteral("cannot make %1").arg(folder));
    // All four names are checked before anything is generated or written, so a folder holding even
    // one of them is left with its key files untouched.
    for (const char *name : kKeyFiles) {
        if (QFileInfo::exists(QDir(folder).filePath(QLatin1String(name))))
            return setError(error, QStringLiteral("%1 holds keys already").arg(folder));
    }
    const Keys keys = generateKeys();
    if (keys.dsaPrivatePem.isEmpty())
        return setError(error, QStringLiteral("the keys could not be made"));
    const QByteArray *contents[] = {&keys.dsaPrivatePem, &keys.dsaPublicPem, &keys.treePrivatePem, &keys.treePublicPem};
    for (int i = 0; i < 4; ++i) {
        // Indexes 0 and 2 are the private halves and get 0600; 1 and 3 are the public ones and get
        // 0644.
        if (!writePrivate(QDir(folder).filePath(QLatin1String(kKeyFiles[i])), *contents[i], i % 2 == 0 ? 0600 : 0644))
            return setError(error, QStringLiteral("cannot write %1").arg(QLatin1String(kKeyFiles[i])));
    }
    return true;
}

// Needs all four files, public halves included; the first one that is missing or empty ends the
// load with its name in the error.
std::optional<Keys> loadKeys(const QString &folder, QString *error)
{
    Keys keys;
    QByteArray *contents[] = {&keys.dsaPrivatePem, &keys.dsaPublicPem, &keys.treePrivatePem, &keys.treePublicPem};
    for (int i = 0; i < 4; ++i) {
        *contents[i] = readWhole(QDir(folder).filePath(QLatin1String(kKeyFiles[i])));
        if (contents[i]->isEmpty()) {
            setError(error, QStringLiteral("cannot read %1 in %2").arg(QLatin1String(kKeyFiles[i]), folder));
            return std::nullopt;
        }
    }
    return keys;
}

// Other entries of Info.plist are kept, since the map that was read is changed and written back.
// Signing comes last so that the manifest is built from the tree with its new property list.
bool adoptTree(const QString &tree, const Keys &keys, const QString &feedUrl, QString *error)
{
    QString reason;
    const auto read
        = platform::plist::readFile(tree + QStringLiteral("/Info.plist"), &reason, update::kMaxPropertyListBytes);
    if (!read)
        return setError(error, reason);
    QVariantMap info = read->toMap();
    info.insert(QStringLiteral("SUFeedURL"), feedUrl);
    info.insert(QStringLiteral("SUPublicDSAKey"), QString::fromLatin1(keys.dsaPublicPem));
    info.insert(QLatin1String(update::kTreePublicKeyKey), QString::fromLatin1(keys.treePublicPem));
    if (!platform::plist::writeFile(tree + QStringLiteral("/Info.plist"), info, 0644, &reason))
        return setError(error, reason);
    return signTree(tree, keys.treePrivatePem, error);
}

bool signTree(const QString &tree, const QByteArray &treePrivatePem, QString *error)
{
    // The old pair goes first: the new manifest is then built from a tree without them, and
    // writePrivate refuses names that exist.
    QFile::remove(tree + u'/' + QLatin1String(update::kTreeManifestName));
    QFile::remove(tree + u'/' + QLatin1String(update::kTreeSignatureName));
    QString reason;
    const auto manifest = update::buildTreeManifest(tree, &reason);
    if (!manifest)
        return setError(error, reason);
    // The signature covers the manifest's exact bytes, the same ones written below, so the file
    // must not be reformatted afterwards.
    const QByteArray signature =
        platform::crypto::sign(platform::crypto::SignatureKind::Ed25519, treePrivatePem, *manifest);
    if (signature.isEmpty())
        return setError(error, QStringLiteral("the tree key cannot sign"));
    if (!writePrivate(tree + u'/' + QLatin1String(update::kTreeManifestName), *manifest, 0644)
        || !writePrivate(tree + u'/' + QLatin1String(update::kTreeSignatureName), signature.toBase64() + '\n', 0644))
        return setError(error, QStringLiteral("cannot write the signature files"));
    return true;
}

// Hands the digest, not the file's contents, to the DSA signing. A file that cannot be read and a
// key that cannot sign both end as an empty string, which makeRelease checks for.
QString dsaSignatureOfFile(const QString &path, const QByteArray &dsaPrivatePem)
{
    const auto sha1 = platform::crypto::digestOfFile(platform::crypto::DigestKind::Sha1, path);
    if (!sha1)
        return {};
    return QString::fromLatin1(
        platform::crypto::sign(platform::crypto::SignatureKind::DsaSha1, dsaPrivatePem, *sha1).toBase64());
}

// Writes entries in list order, so a folder should precede its contents and a hard link's target
// the link. An error return leaves whatever was written so far at `path`.
bool writeArchive(const QString &path, ArchiveFormat format, const QList<ArchiveEntry> &entries, QString *error)
{
    std::unique_ptr<struct archive, WriteFree> writer(archive_write_new());
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        // Restricted pax stays plain ustar unless an entry needs more, such as a very long path.
        // The compression filters apply to the tar formats only.
        archive_write_set_format_pax_restricted(writer.get());
        if (format == ArchiveFormat::TarGzip)
            archive_write_add_filter_gzip(writer.get());
        else if (format == ArchiveFormat::TarBzip2)
            archive_write_add_filter_bzip2(writer.get());
    }
    if (archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return setError(error, QString::fromUtf8(archive_error_string(writer.get())));
    for (const ArchiveEntry &e : entries) {
        std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), e.path.constData());
        archive_entry_set_perm(entry.get(), e.perm);
        // One fixed time for all entries keeps the source files' own times out of the archive.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        // A hard link is a regular entry without data that names another path; `type` is ignored
        // for it.
        if (e.hardLink) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), e.linkTarget.constData());
            archive_entry_set_size(entry.get(), 0);
        } else {
            archive_entry_set_filetype(entry.get(), e.type);
            if (e.type == S_IFLNK)
                archive_entry_set_symlink(entry.get(), e.linkTarget.constData());
            if (e.type == S_IFCHR || e.type == S_IFBLK)
                archive_entry_set_rdev(entry.get(), makedev(1, 3));
        }
        const bool isFile = !e.hardLink && e.type == S_IFREG;
        // The header goes out before the data and carries the size, so a streamed file's size is
        // asked for before it is opened.
        qint64 size = 0;
        if (isFile)
            size = e.sourceFile.isEmpty() ? e.content.size() : QFileInfo(e.sourceFile).size();
        archive_entry_set_size(entry.get(), isFile ? size : 0);
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return setError(error, QString::fromUtf8(archive_error_string(writer.get())));
        if (!isFile)
            continue;
        if (e.sourceFile.isEmpty()) {
            if (archive_write_data(writer.get(), e.content.constData(), size_t(e.content.size())) != e.content.size())
                return setError(error, QString::fromUtf8(archive_error_string(writer.get())));
            continue;
        }
        QFile source(e.sourceFile);
        if (!source.open(QIODevice::ReadOnly))
            return setError(error, QStringLiteral("cannot read %1").arg(e.sourceFile));
        // Streaming in blocks keeps memory use flat: a file of 600 KiB goes through as 256, 256
        // and 88 KiB, and the read of 0 ends the loop.
        QByteArray block(256 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 n = source.read(block.data(), block.size());
            if (n < 0)
                return setError(error, QStringLiteral("cannot read %1").arg(e.sourceFile));
            if (n == 0)
                break;
            if (archive_write_data(writer.get(), block.constData(), size_t(n)) != n)
                return setError(error, QString::fromUtf8(archive_error_string(writer.get())));
        }
    }
    // Closing flushes buffered data and the archive's trailer, so a full disk may show only here;
    // the deleter would discard that error.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return setError(error, QString::fromUtf8(archive_error_string(writer.get())));
    return true;
}

// Walks the tree depth first without recursion, names sorted within a folder. With prefix "P", a
// folder "a" holding "x" and a file "b" give "P/", "P/a/", "P/a/x", "P/b".
std::optional<QList<ArchiveEntry>> treeEntries(const QString &tree, const QString &prefix, QString *error)
{
    QList<ArchiveEntry> entries;
    QList<QString> pending{QString()};
    while (!pending.isEmpty()) {
        const QString relative = pending.takeFirst();
        const QString full = relative.isEmpty() ? tree : tree + u'/' + relative;
        struct stat st {};
        // lstat describes a link itself, so links are packed as links and a link to a folder is
        // not descended into.
        if (::lstat(QFile::encodeName(full).constData(), &st) != 0) {
            setError(error, QStringLiteral("cannot read %1").arg(full));
            return std::nullopt;
        }
        ArchiveEntry entry;
        entry.path = (relative.isEmpty() ? prefix : prefix + u'/' + relative).toUtf8();
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100755
        // becomes 0755.
        entry.perm = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            entry.type = S_IFDIR;
            entry.path += '/';
            entries.append(entry);
            // Hidden and System bring in dot files, dangling links and special files; the last
            // then reach the error below instead of being left out silently.
            const QStringList names =
                QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            QStringList children;
            for (const QString &name : names)
                children.append(relative.isEmpty() ? name : relative + u'/' + name);
            // Children go in front of what is pending, so a folder's whole content follows it
            // before its next sibling.
            pending = children + pending;
        } else if (S_ISLNK(st.st_mode)) {
            // readlink cuts long targets without notice and adds no terminator. The one spare byte
            // reveals this: a result of PATH_MAX + 1 means the target may have been cut, and is
            // refused.
            QByteArray target(PATH_MAX + 1, '\0');
            const ssize_t n = ::readlink(QFile::encodeName(full).constData(), target.data(), size_t(target.size()));
            if (n < 0 || n > PATH_MAX) {
                setError(error, QStringLiteral("cannot read the link %1").arg(full));
                return std::nullopt;
            }
            target.truncate(n);
            entry.type = S_IFLNK;
            entry.linkTarget = target;
            entries.append(entry);
        } else if (S_ISREG(st.st_mode)) {
            entry.type = S_IFREG;
            entry.sourceFile = full;
            entries.append(entry);
        } else {
            setError(error, QStringLiteral("%1 is neither file, folder nor link").arg(full));
            return std::nullopt;
        }
    }
    return entries;
}

// Works on a copy, so the source tree is not changed; the copy stays in `outFolder` afterwards.
// Version "120" with an empty display version gives "tree-120/Glimmora", "Glimmora_120.tar.gz" and
// "120" for both version entries.
std::optional<Release> makeRelease(const QString &sourceTree, const QString &outFolder, const QString &version,
                                   const QString &displayVersion, const Keys &keys, QString *error)
{
    const QString work = QDir(outFolder).filePath(QStringLiteral("tree-%1").arg(version));
    const QString tree = work + QStringLiteral("/Glimmora");
    // Clears what an earlier run for the same version left, so that no stale file gets signed and
    // packed.
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work)) {
        setError(error, QStringLiteral("cannot make %1").arg(work));
        return std::nullopt;
    }
    QString reason;
    if (!update::SUInstaller::copyTree(sourceTree, tree, &reason)) {
        setError(error, reason);
        return std::nullopt;
    }
    QVariantMap info = platform::plist::readFile(tree + QStringLiteral("/Info.plist"), nullptr, update::kMaxPropertyListBytes)
                           .value_or(QVariant())
                           .toMap();
    // SUFeedURL is not set here, unlike in adoptTree, so the copy keeps the source's feed address
    // if it has one.
    info.insert(QStringLiteral("CFBundleVersion"), version);
    info.insert(QStringLiteral("CFBundleShortVersionString"), displayVersion.isEmpty() ? version : displayVersion);
    info.insert(QStringLiteral("SUPublicDSAKey"), QString::fromLatin1(keys.dsaPublicPem));
    info.insert(QLatin1String(update::kTreePublicKeyKey), QString::fromLatin1(keys.treePublicPem));
    if (!platform::plist::writeFile(tree + QStringLiteral("/Info.plist"), info, 0644, &reason)
        || !signTree(tree, keys.treePrivatePem, &reason)) {
        setError(error, reason);
        return std::nullopt;
    }
    Release release;
    release.version = version;
    release.displayVersion = displayVersion.isEmpty() ? version : displayVersion;
    release.archivePath = QDir(outFolder).filePath(QStringLiteral("Glimmora_%1.tar.gz").arg(version));
    QFile::remove(release.archivePath);
    // The entries are gathered after signing, so the manifest and its signature travel in the
    // archive, all under one top folder.
    const auto entries = treeEntries(tree, QStringLiteral("Glimmora"), &reason);
    if (!entries || !writeArchive(release.archivePath, ArchiveFormat::TarGzip, *entries, &reason)) {
        setError(error, reason);
        return std::nullopt;
    }
    // Signature and length describe the archive's final bytes, so both are taken after
    // writeArchive has closed it.
    release.dsaSignature = dsaSignatureOfFile(release.archivePath, keys.dsaPrivatePem);
    release.length = QFileInfo(release.archivePath).size();
    if (release.dsaSignature.isEmpty()) {
        setError(error, QStringLiteral("the DSA key cannot sign"));
        return std::nullopt;
    }
    return release;
}

// Escapes the versions and the address for use in text and attributes; `extraElements` goes in as
// it is and must be well-formed XML already.
QString feedItem(const Release &release, const QString &url, const QString &extraElements)
{
    const auto escaped = [](const QString &text) { return text.toHtmlEscaped(); };
    // The C locale keeps day and month names English whatever the user's language, and UTC makes
    // the literal +0000 true: "Tue, 05 Mar 2024 07:08:09 +0000".
    const QString date =
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"));
    // A single arg call with all the strings fills the places in one pass, so a "%20" in the
    // address is not taken for a placeholder.
    return QStringLiteral("<item><title>Version %1</title><pubDate>%2</pubDate>%3"
                          "<enclosure url=\"%4\" updater:version=\"%5\" updater:shortVersionString=\"%1\" "
                          "updater:dsaSignature=\"%6\" length=\"%7\" type=\"application/octet-stream\"/></item>")
        .arg(escaped(release.displayVersion), date, extraElements, escaped(url), escaped(release.version),
             release.dsaSignature, QString::number(release.length));
}

// Items are joined unescaped in the given order, as feedItem returns markup; an empty list gives a
// valid channel without items.
QString feed(const QStringList &items)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<rss version=\"2.0\" xmlns:updater=\"https://glimmora.org/xml-namespaces/updater\">"
                          "<channel><title>Glimmora</title>%1</channel></rss>\n")
        .arg(items.join(QString()));
}

} // namespace releasetool
