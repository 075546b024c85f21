#pragma once
// The proof that an update tree comes from the program's maker, in place of
// a platform code signature: a release tree holds "GlimmoraTree.manifest"
// and "GlimmoraTree.sig".
//
// The manifest lists every file and symbolic link of the tree but those two,
// one line each in byte order of the relative path:
//   <SHA-256 of the content, hex> <mode, octal> <relative path>
// for a link the digest is the one of its target text and the mode 120777.
// The signature file holds the Base64 Ed25519 signature of the manifest's
// bytes. The key that checks it is always the running tree's own
// ("GLMTreePublicKey" in its "Info.plist"), never one an update brings: a
// new key a release carries counts from the next update on.
#include "update/SUTreeFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace update {

inline constexpr char kTreeManifestName[] = "GlimmoraTree.manifest";
inline constexpr char kTreeSignatureName[] = "GlimmoraTree.sig";
inline constexpr char kTreePublicKeyKey[] = "GLMTreePublicKey";
// Neither file is ever read past these sizes.
inline constexpr qint64 kMaxTreeManifestBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxTreeSignatureBytes = 4096;

// The manifest of the tree at `treePath`; none, with the reason, when the tree
// holds anything else than folders, files and links that stay inside it, or
// a name with a line break.
std::optional<QByteArray> buildTreeManifest(const QString &treePath, QString *error = nullptr);

// The entries of a manifest's text; none when a line is not of the form above.
std::optional<QList<ListedEntry>> parseTreeManifest(const QByteArray &manifest);

// The manifest of the tree in the folder `treeFd`, proved before anything
// else of the tree is read: it and its signature read from their
// descriptors as openRegularFileAt reads them (never through a link, never a
// FIFO or device, within the bounds above), and the signature verified with
// `key` (DER). Its entries, with `manifest` and `signature` set to the two
// files' bytes that were proved; none, with the reason, otherwise.
std::optional<QList<ListedEntry>> provedTreeManifestAt(int treeFd, const QByteArray &key, QByteArray *manifest,
                                                       QByteArray *signature, QString *error);

class SUCodeSigningVerifier {
public:
    // Whether the tree at `path` is signed for the running program: the same
    // "CFBundleIdentifier" as the running tree, its signature verifying with
    // the running tree's key, and its manifest naming exactly the files
    // present with their contents and modes (a file's mode as an install
    // sets it: whether it may be run must match, the rest the install sets).
    static bool codeSignatureIsValidAtPath(const QString &path, QString *error = nullptr);
    // The same against the tree at `runningTree` in place of the running one.
    static bool codeSignatureIsValidAtPath(const QString &path, const QString &runningTree, QString *error);
    // Whether the running tree carries a key, a manifest and a signature of
    // it by that key (no file is hashed: this runs at start).
    static bool hostApplicationIsCodeSigned();
    static bool treeIsSigned(const QString &treePath);
};

} // namespace update
