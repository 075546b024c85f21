// Every use of exiv2 and LibRaw in the program, as a module of its own that
// the program loads at the first metadata call (client/metadata/Metadata.h):
// only this module links them, which the program's start would otherwise load
// for nothing. It uses nothing of our libraries: what goes wrong comes back
// as text for the caller to log.
#include "client/metadata/module/ModuleParts.h"

#include <exiv2/exiv2.hpp>
#include <mutex>

namespace metadata::module {

namespace {

std::mutex &exiv2Lock()
{
    // Never destroyed: the end of exiv2 below keeps it held.
    static std::mutex *const lock = new std::mutex;
    return *lock;
}

// exiv2 keeps the XMP namespaces that files declare (those it does not know
// itself) in a registry of its own, which only its end frees. It ends with
// the process, under the lock, which it keeps: no exiv2 call comes after it.
struct Exiv2End {
    ~Exiv2End()
    {
        exiv2Lock().lock();
        Exiv2::XmpParser::terminate();
    }
};

} // namespace

void lockExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::lock_guard held(exiv2Lock());
        Exiv2::XmpParser::initialize();
        static const Exiv2End end;
    });
    exiv2Lock().lock();
}

void unlockExiv2()
{
    exiv2Lock().unlock();
}

} // namespace metadata::module

extern "C" Q_DECL_EXPORT const metadata::ModuleFunctions *glimmora_metadata_functions()
{
    using namespace metadata::module;
    static const metadata::ModuleFunctions table{
        readImageProperties, withMetadataOfFile, withMetadataOfData, hasIptcKeywords, copyForResizedUpload,
        rewriteIptc,         decodeRaw,          lockExiv2,          unlockExiv2,
    };
    return &table;
}
