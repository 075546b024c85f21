#include "update/SUUpdateVerification.h"

#include "platform/foundation/PropertyList.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUDSAVerifier.h"
#include "update/SUHost.h"
#include "update/SUInstaller.h"
#include "update/SULog.h"
#include "update/SUTreeFiles.h"

namespace update {

bool runningTreeHasTreeKey()
{
    const QString tree = SUHost::runningProgramTree();
    if (tree.isEmpty())
        return false;
    const auto info = platform::plist::readFile(tree + QStringLiteral("/Info.plist"), nullptr, kMaxPropertyListBytes);
    return info && !publicKeyDerFromText(info->toMap().value(QLatin1String(kTreePublicKeyKey)).toString()).isEmpty();
}

bool archiveSignatureIsValid(const QString &archivePath, const QString &encodedSignature, const SUHost &host)
{
    return SUDSAVerifier::validatePath(archivePath, encodedSignature, host.publicDSAKey());
}

bool validateUpdate(const QString &extractedPath, bool dsaPassed, const SUHost &host)
{
    if (const auto tree = SUInstaller::appPathInUpdateFolder(extractedPath, host)) {
        QString error;
        if (SUCodeSigningVerifier::codeSignatureIsValidAtPath(*tree, &error))
            return true;
        SULog(QStringLiteral("Code signature check on update failed: %1").arg(error));
    }
    // A running tree with a tree key takes nothing less than a tree signed
    // by it: the archive's signature vouches only for trees without one.
    if (runningTreeHasTreeKey())
        return false;
    return dsaPassed;
}

} // namespace update
