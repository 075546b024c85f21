/*
 * Gathers the class registrations of the widget headers included here behind one function. Each
 * class registers itself through its own static registerKeyedClass(), except for the sheet
 * controller group, which goes through one free function. A new widget class needs its header
 * above and its call in the list.
 */
#include "widgets/WidgetClasses.h"

#include "widgets/BWAnchoredButtonBar.h"
#include "widgets/BWGradientBox.h"
#include "widgets/BWSelectableToolbar.h"
#include "widgets/BWSheetController.h"
#include "widgets/BWSplitView.h"
#include "widgets/BWStyledTextField.h"
#include "widgets/BWTexturedSlider.h"
#include "widgets/BWTransparentControls.h"
#include "widgets/TexturedViews.h"

void registerWidgetClasses()
{
    // The initializer of a function-local static runs on the first call only, and C++ makes other
    // threads that arrive meanwhile wait for it. None of the calls below may lead back into this
    // function, since re-entering the initialization is undefined behavior.
    static const bool registered = [] {
        BWSplitView::registerKeyedClass();
        BWAnchoredButtonBar::registerKeyedClass();
        BWAnchoredButton::registerKeyedClass();
        BWAnchoredPopUpButton::registerKeyedClass();
        BWUnanchoredButton::registerKeyedClass();
        BWUnanchoredButtonContainer::registerKeyedClass();
        BWGradientBox::registerKeyedClass();
        BWGradientWell::registerKeyedClass();
        BWGradientWellColorWell::registerKeyedClass();
        BWTexturedSlider::registerKeyedClass();
        BWTransparentButton::registerKeyedClass();
        BWTransparentCheckbox::registerKeyedClass();
        BWTransparentPopUpButton::registerKeyedClass();
        BWTransparentSlider::registerKeyedClass();
        BWTransparentTextField::registerKeyedClass();
        BWTransparentTableView::registerKeyedClass();
        BWTransparentScrollView::registerKeyedClass();
        TexturedTextField::registerKeyedClass();
        // Static methods are inherited, not overridden: a subclass that didn't declare its own
        // registerKeyedClass() would still compile here but run its base's, TexturedTextField's in
        // this case.
        TitleTexturedTextField::registerKeyedClass();
        TexturedTokenField::registerKeyedClass();
        TexturedTextView::registerKeyedClass();
        TexturedScrollView::registerKeyedClass();
        GradientView::registerKeyedClass();
        PatternView::registerKeyedClass();
        GRVPopUpButton::registerKeyedClass();
        GRVButtonCell::registerKeyedClass();
        ScrollViewTest::registerKeyedClass();
        // The selectable toolbar and its items.
        BWSelectableToolbarHelper::registerKeyedClass();
        BWSelectableToolbar::registerKeyedClass();
        BWToolbarItem::registerKeyedClass();
        BWToolbarShowColorsItem::registerKeyedClass();
        BWToolbarShowFontsItem::registerKeyedClass();
        // Styled text fields and the link button.
        BWStyledTextField::registerKeyedClass();
        BWInsetTextField::registerKeyedClass();
        BWHyperlinkButton::registerKeyedClass();
        // The sheet controller and the bottom bars.
        registerSheetControllerClasses();
        // The value carries no result; it only gives the static something to hold.
        return true;
    }();
    (void)registered;
}
