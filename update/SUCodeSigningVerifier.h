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
#include <QByteArray>
#include <QString>
#include <optional>

namespace update {

inline constexpr char kTreeManifestName[] = "GlimmoraTree.manifest";
inline constexpr char kTreeSignatureName[] = "GlimmoraTree.sig";
inline constexpr char kTreePublicKeyKey[] = "GLMTreePublicKey";

// The manifest of the tree at `treePath`; none, with the reason, when the tree
// holds anything else than folders, files and links that stay inside it, or
// a name with a line break.
std::optional<QByteArray> buildTreeManifest(const QString &treePath, QString *error = nullptr);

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
