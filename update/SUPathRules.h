#pragma once
// What a path inside an update may be: the one rule the unarchiver and the
// tree signature share, so that nothing an archive or a tree names can reach
// outside its folder.
#include <QString>

namespace update {

// A relative path of plain names: not empty, not absolute, no "." or ".."
// component, no empty component but a trailing "/".
bool isPlainRelativePath(const QString &path);

// Whether a symbolic link at `linkPath` (a plain relative path inside a
// folder) pointing at `target` stays inside that folder: the target is
// relative, ".." appears only at its start and climbs no higher than the
// link's own folder, and the rest are plain names. Resolved through further
// links that each keep this rule, it stays inside too.
bool linkTargetStaysInside(const QString &linkPath, const QString &target);

} // namespace update
