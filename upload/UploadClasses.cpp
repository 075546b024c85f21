/*
 * Makes the progress bar without text available by name to interface files; registration first
 * looks the name up, so repeated calls leave the first entry in place.
 */
#include "upload/UploadClasses.h"

#include "platform/ui/KeyedClass.h"

namespace upload {

IntakeProgressBar::IntakeProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

void registerUploadClasses()
{
    auto &registry = platform::ui::ClassRegistry::shared();
    if (registry.find(QStringLiteral("IntakeProgressBar")))
        return;
    platform::ui::KeyedClass c;
    c.name = QStringLiteral("IntakeProgressBar");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &IntakeProgressBar::staticMetaObject;
    // Made without a parent; whoever calls this takes the widget over.
    c.create = [] { return new IntakeProgressBar; };
    registry.registerClass(std::move(c));
}

} // namespace upload
