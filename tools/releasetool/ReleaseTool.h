#pragma once
// Making a signed release of a program tree: the two key pairs, the tree's
// manifest and signature, the packed archive with its DSA signature and the
// feed item that offers it. The program "glimmora-release" and the tests use
// it alike.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace releasetool {

struct Keys {
    QByteArray dsaPrivatePem;
    QByteArray dsaPublicPem;
    QByteArray treePrivatePem;
    QByteArray treePublicPem;
};

// New key pairs in memory (DSA of `dsaBits`, Ed25519); empty on failure.
Keys generateKeys(int dsaBits = 2048);
// New key pairs written into `folder` (made 0700; the private halves 0600):
// "dsa_priv.pem", "dsa_pub.pem", "tree_priv.pem", "tree_pub.pem". Refused
// inside a git work tree, so no private key lands in a repository, and
// over keys already there.
bool makeKeys(const QString &folder, QString *error);
std::optional<Keys> loadKeys(const QString &folder, QString *error);

// Makes an installed tree updatable with `keys`: their public halves and the
// feed address into its "Info.plist", then the tree signed (the demo).
bool adoptTree(const QString &tree, const Keys &keys, const QString &feedUrl, QString *error);

// Writes the manifest and its signature into the tree.
bool signTree(const QString &tree, const QByteArray &treePrivatePem, QString *error);

// The Base64 DSA signature of the file's SHA-1 digest.
QString dsaSignatureOfFile(const QString &path, const QByteArray &dsaPrivatePem);

// One entry of an archive to write.
struct ArchiveEntry {
    QByteArray path;
    mode_t type = 0100000; // S_IFREG, S_IFDIR, S_IFLNK, S_IFIFO, S_IFCHR...
    unsigned perm = 0644;
    QByteArray content;    // a file's bytes, unless sourceFile is set
    QString sourceFile;    // a file whose bytes are streamed in
    QByteArray linkTarget; // a symbolic link's target, or a hard link's path
    bool hardLink = false;
};
enum class ArchiveFormat { Tar, TarGzip, TarBzip2, Zip };
bool writeArchive(const QString &path, ArchiveFormat format, const QList<ArchiveEntry> &entries, QString *error);
// The entries of the tree at `tree`, each under `prefix` + "/".
std::optional<QList<ArchiveEntry>> treeEntries(const QString &tree, const QString &prefix, QString *error);

struct Release {
    QString archivePath;
    QString dsaSignature;
    qint64 length = 0;
    QString version;
    QString displayVersion;
};

// Copies `sourceTree` into `outFolder` as "Glimmora" with the new version,
// the keys' public halves in its "Info.plist", signs it, packs it as
// "Glimmora_<version>.tar.gz" and signs the archive.
std::optional<Release> makeRelease(const QString &sourceTree, const QString &outFolder, const QString &version,
                                   const QString &displayVersion, const Keys &keys, QString *error);

// An "item" element of the feed for a release whose archive is at `url`.
QString feedItem(const Release &release, const QString &url, const QString &extraElements = QString());
// A whole feed of items.
QString feed(const QStringList &items);

} // namespace releasetool
