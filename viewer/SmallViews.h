#pragma once
// The viewers' plain views: TestView, the empty flipped document view of the
// information panels' EXIF tabs, and BlackView, the black backdrop behind the
// large view in its interface file.
#include "platform/ui/View.h"

namespace viewer {

class TestView : public platform::ui::View {
    Q_OBJECT
public:
    using platform::ui::View::View;
    bool isFlipped() const override { return true; }

protected:
    void drawRect(QPainter &, const QRectF &) override {}
};

class BlackView : public platform::ui::View {
    Q_OBJECT
public:
    using platform::ui::View::View;

    // Lets interface files name the class (once per run).
    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};

} // namespace viewer
