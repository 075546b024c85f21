#pragma once
// The HTML snippet that links a blog or web page to photos: for each photo a
// link to its page, optionally with its picture inline and a caption.
#include <QList>
#include <QString>
#include <memory>

class GRVflickrPhoto;

namespace share {

struct BlogSnippetOptions {
    bool pictures = true;
    int sizeTag = 0; // 0: "_m" pictures, 2: "_b", any other: no suffix
    bool captions = true;
};

// One block per photo, in the given order; empty for no photos. Titles and
// owners are escaped with the five XML entities; the owner's and the photo's
// identifiers, the server and the secret are percent-escaped in the addresses.
QString blogSnippet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const BlogSnippetOptions &options);

} // namespace share
