#pragma once
// Whether a downloaded update may be installed. Two proofs are accepted:
// the new tree carries a tree signature by the running tree's key (see
// SUCodeSigningVerifier), or, only when the running tree carries no tree
// key, the archive carries a DSA signature by the running tree's DSA key.
// The archive's digest and DSA check are taken right after the download,
// before anything is unpacked; the tree route is tried after unpacking.
#include <QString>

namespace update {

class SUHost;

// Whether the running tree has a tree key, so that a tree signature could
// prove an update whose DSA signature failed.
bool runningTreeHasTreeKey();

// The DSA check of the archive at `archivePath` against `encodedSignature`
// and the host's key.
bool archiveSignatureIsValid(const QString &archivePath, const QString &encodedSignature, const SUHost &host);

// The verdict after unpacking into `extractedPath`: the tree route, else,
// for a running tree without a tree key, `dsaPassed`. A failed tree check is
// logged.
bool validateUpdate(const QString &extractedPath, bool dsaPassed, const SUHost &host);

} // namespace update
