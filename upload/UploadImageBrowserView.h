#pragma once
// The upload list's grid: a pinch steps the zoom by 0.01 an event, between
// 0.45 and 1.0, and the owner hears the zoom.
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"

namespace upload {

class UploadImageBrowserView : public browser::ImageBrowserViewWithKeyDownDelegate {
    Q_OBJECT
public:
    explicit UploadImageBrowserView(QWidget *parent = nullptr);

    void magnifyWithMagnification(double m) override;

    // Registers the class for interface files.
    static void registerKeyedClass();
};

} // namespace upload
