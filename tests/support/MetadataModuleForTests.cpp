// Test executables whose code reads or writes pictures' metadata (or decodes
// camera RAW files) link this: the metadata module as built (the program finds
// it beside its "bin" instead).
#include "client/metadata/Metadata.h"

namespace {

const bool gModuleChosen = [] {
    metadata::setModulePath(QStringLiteral(GLIMMORA_METADATA_MODULE));
    return true;
}();

} // namespace
