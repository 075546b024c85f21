/*
 * Turns pinches into small zoom steps and reports the zoom to the owner's size slider, and
 * registers the grid by name for interface files.
 */
#include "upload/UploadImageBrowserView.h"

#include "browser/ImagesViewController.h"
#include "platform/ui/KeyedClass.h"

namespace upload {

namespace {
constexpr double kUploadZoomFloor = 0.45;
constexpr double kUploadZoomStep = 0.01;
} // namespace

UploadImageBrowserView::UploadImageBrowserView(QWidget *parent)
    : ImageBrowserViewWithKeyDownDelegate(parent)
{
}

// Only the sign of m counts, not its size.
void UploadImageBrowserView::magnifyWithMagnification(double m)
{
    double z = zoomValue();
    // The tolerance lets the last step reach 1.0 although repeated additions of 0.01 leave
    // rounding errors.
    if (m > 0 && z + kUploadZoomStep <= 1.0 + 1e-9)
        z += kUploadZoomStep;
    else if (m < 0)
        z = std::max(kUploadZoomFloor, z - kUploadZoomStep);
    z = std::max(z, kUploadZoomFloor);
    if (z != zoomValue())
        setZoomValue(z);
    // Told even when the zoom stayed the same; the slider counts in percent, so 0.45 becomes 45.
    if (browser::ImagesViewControllerDelegate *owner = controller() ? controller()->delegate() : nullptr)
        owner->setSizeSliderToDoubleValue(z * 100);
}

void UploadImageBrowserView::registerKeyedClass()
{
    using platform::ui::ClassRegistry;
    using platform::ui::KeyedClass;
    const QString name = QStringLiteral("UploadImageBrowserView");
    if (ClassRegistry::shared().find(name))
        return;
    KeyedClass c;
    c.name = name;
    c.baseName = QStringLiteral("ImageBrowserViewWithKeyDownDelegate");
    c.metaObject = &UploadImageBrowserView::staticMetaObject;
    c.create = [] { return new UploadImageBrowserView; };
    ClassRegistry::shared().registerClass(std::move(c));
}

} // namespace upload
