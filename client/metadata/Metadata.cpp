/*
 * Forwards metadata and RAW calls to a function table that a separately loaded module supplies.
 * Each call asks the one shared module object for the table, and without it falls back to its own
 * neutral answer: an empty map or image, false, or the encoded bytes unchanged. ExclusiveAccess
 * holds the module's lock through the same table.
 */
#include "client/metadata/Metadata.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramModule.h"

namespace metadata {

namespace {

platform::ProgramModule &metadataModule()
{
    // Built on first use; C++ makes this initialisation thread-safe, so concurrent first calls
    // share one object.
    static platform::ProgramModule module(QStringLiteral("glimmora-metadata.so"), "glimmora_metadata_functions",
                                          QStringLiteral("pictures' metadata cannot be read or written"));
    return module;
}

// The module's table; null when it cannot be loaded.
const ModuleFunctions *functions()
{
    using Table = const ModuleFunctions *(*)();
    // The cast is unchecked: the module's exported function must take no arguments and return a
    // pointer to ModuleFunctions.
    const auto table = reinterpret_cast<Table>(metadataModule().entryPoint());
    return table ? table() : nullptr;
}

// Why a call that needs the module failed without it (the log has said why
// it could not be loaded).
const QString kNoModule = QStringLiteral("the metadata module is not loaded");

bool withoutModule(QString *error)
{
    // The caller may pass null for error. The result is false in either case, so callers can
    // return it directly.
    if (error)
        *error = kNoModule;
    return false;
}

} // namespace

QVariantMap readImageProperties(const QString &path)
{
    const ModuleFunctions *module = functions();
    return module ? module->readImageProperties(path) : QVariantMap();
}

QByteArray withMetadataOfFile(const QByteArray &encoded, const QString &sourcePath, QSize pixelSize)
{
    const ModuleFunctions *module = functions();
    // Starting with kNoModule lets a missing module and a failure the module reports reach the
    // same log line. Neither stops the caller, which still gets data back.
    QString error = module ? QString() : kNoModule;
    const QByteArray carried = module ? module->withMetadataOfFile(encoded, sourcePath, pixelSize, &error) : encoded;
    if (!error.isEmpty())
        platform::log(QStringLiteral("Upload: the metadata of %1 did not carry over: %2").arg(sourcePath, error));
    return carried;
}

QByteArray withMetadataOfData(const QByteArray &encoded, const QByteArray &source, QSize pixelSize)
{
    // Unlike the file variant, this one passes no error string and logs nothing itself.
    const ModuleFunctions *module = functions();
    return module ? module->withMetadataOfData(encoded, source, pixelSize) : encoded;
}

bool hasIptcKeywords(const QString &path)
{
    const ModuleFunctions *module = functions();
    return module && module->hasIptcKeywords(path);
}

bool copyForResizedUpload(const QString &source, const QString &target, QSize size, const QVariantMap &properties,
                          QString *error)
{
    const ModuleFunctions *module = functions();
    return module ? module->copyForResizedUpload(source, target, size, properties, error) : withoutModule(error);
}

bool rewriteIptc(const QString &source, const QString &target, const IptcChange &change, QString *error)
{
    const ModuleFunctions *module = functions();
    return module ? module->rewriteIptc(source, target, change, error) : withoutModule(error);
}

QImage decodeRaw(const QString &path, qint64 byteLimit)
{
    const ModuleFunctions *module = functions();
    // A null image stands for a missing module as well as for a failed decode, so the caller
    // cannot tell them apart.
    return module ? module->decodeRaw(path, byteLimit) : QImage();
}

ExclusiveAccess::ExclusiveAccess()
    : m_functions(functions())
{
    // The table is kept in the object so that the destructor unlocks through the very table locked
    // here, even if the module path was changed meanwhile. Without a module nothing is locked.
    if (m_functions)
        m_functions->lock();
}

ExclusiveAccess::~ExclusiveAccess()
{
    if (m_functions)
        m_functions->unlock();
}

bool moduleLoaded()
{
    return functions() != nullptr;
}

QString defaultModulePath()
{
    return metadataModule().defaultPath();
}

void setModulePath(const QString &modulePath)
{
    metadataModule().setPath(modulePath);
}

} // namespace metadata
