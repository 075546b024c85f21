#pragma once
// The toolkit's split view: per-subview minimum and maximum lengths (in points
// or in percent of the length the subviews share), one collapsible subview
// (the first or the last) that a toggle button collapses and expands with an
// animation or a double click on its divider collapses, its own layout that
// keeps resizable subviews at their proportions and fixed ones at their
// lengths within their limits, and its own divider drawing.
//
// The split view is its own platform delegate. The delegate its owner sets is
// kept as the secondary delegate (not owned) and hears the platform's calls
// through it; an anchored button bar (a QObject of class "BWAnchoredButtonBar")
// as secondary delegate hears only some of them.
//
// Lengths, positions and the words "resizable" and "fixed" are those of
// SplitView: a subview is resizable when its autoresizing mask has the
// flexible width (vertical split view) or height (horizontal) bit.
#include "platform/ui/SplitView.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <optional>

class BWSplitView : public platform::ui::SplitView, public platform::ui::SplitViewDelegate {
    Q_OBJECT
public:
    explicit BWSplitView(QWidget *parent = nullptr);
    ~BWSplitView() override;

    // --- fields --------------------------------------------------------------------
    // The colour of thin dividers; reading it while unset stores and returns black.
    QColor color();
    QColor storedColor() const { return m_color; }
    void setColor(const QColor &color);
    bool colorIsEnabled() const { return m_colorIsEnabled; }
    void setColorIsEnabled(bool enabled);
    // Stored by its setter; the getter derives its answer (vertical, or a
    // divider at most 1.01 points thick).
    bool checkboxIsEnabled() const;
    void setCheckboxIsEnabled(bool enabled) { m_checkboxIsEnabled = enabled; }
    bool dividerCanCollapse() const { return m_dividerCanCollapse; }
    void setDividerCanCollapse(bool canCollapse) { m_dividerCanCollapse = canCollapse; }
    bool collapsibleSubviewCollapsed() const { return m_collapsibleSubviewCollapsed; }
    // Stores the flag and shows it on the toggle button: off while collapsed.
    void setCollapsibleSubviewCollapsed(bool collapsed);
    void setCollapsibleSubviewCollapsedHelper(bool collapsed) { setCollapsibleSubviewCollapsed(collapsed); }

    platform::ui::SplitViewDelegate *secondaryDelegate() const { return m_secondaryDelegate.get(); }
    void setSecondaryDelegate(platform::ui::SplitViewDelegate *delegate) { m_secondaryDelegate = delegate; }
    // Keeps the delegate as the secondary delegate; the platform delegate
    // stays the split view. The split view itself leaves no secondary delegate.
    void setDelegate(platform::ui::SplitViewDelegate *delegate) override;

    // Subview index -> limit in points or percent; index -> unit (1 percent,
    // anything else points).
    QMap<int, float> minValues() const { return m_minValues; }
    void setMinValues(const QMap<int, float> &values) { m_minValues = values; }
    QMap<int, float> maxValues() const { return m_maxValues; }
    void setMaxValues(const QMap<int, float> &values) { m_maxValues = values; }
    QMap<int, int> minUnits() const { return m_minUnits; }
    void setMinUnits(const QMap<int, int> &units) { m_minUnits = units; }
    QMap<int, int> maxUnits() const { return m_maxUnits; }
    void setMaxUnits(const QMap<int, int> &units) { m_maxUnits = units; }

    // Unset until the first layout and after every divider drag.
    std::optional<QMap<int, float>> resizableSubviewPreferredProportion() const { return m_preferredProportions; }
    void setResizableSubviewPreferredProportion(std::optional<QMap<int, float>> p) { m_preferredProportions = p; }
    std::optional<QMap<int, float>> nonresizableSubviewPreferredSize() const { return m_preferredSizes; }
    void setNonresizableSubviewPreferredSize(std::optional<QMap<int, float>> s) { m_preferredSizes = s; }
    QList<bool> stateForLastPreferredCalculations() const { return m_stateForLastPreferredCalculations; }
    void setStateForLastPreferredCalculations(const QList<bool> &state) { m_stateForLastPreferredCalculations = state; }

    // 0 none, 1 the first subview, 2 the last.
    int collapsiblePopupSelection() const { return m_collapsiblePopupSelection; }
    void setCollapsiblePopupSelection(int selection) { m_collapsiblePopupSelection = selection; }
    float uncollapsedSize() const { return m_uncollapsedSize; }
    QAbstractButton *toggleCollapseButton() const { return m_toggleCollapseButton; }
    void setToggleCollapseButton(QAbstractButton *button) { m_toggleCollapseButton = button; }
    bool isAnimating() const { return m_isAnimating; }

    // --- queries -----------------------------------------------------------------------
    int collapsibleSubviewIndex() const;
    QWidget *collapsibleSubview() const;
    bool hasCollapsibleSubview() const;
    bool subviewIsCollapsible(const QWidget *subview) const;
    bool subviewIsCollapsed(const QWidget *subview) const;
    bool collapsibleSubviewIsCollapsed() const;
    bool hasCollapsibleDivider() const;
    int collapsibleDividerIndex() const;
    bool subviewIsResizable(const QWidget *subview) const;
    int resizableSubviews() const;
    float subviewMinimumSize(int index) const;
    // The largest finite float when the subview has no maximum.
    float subviewMaximumSize(int index) const;
    // 2 seconds while Shift is held, 0.25 otherwise.
    double animationDuration() const;

    // --- operations ----------------------------------------------------------------------
    // The toggle button's action: collapses or expands the collapsible subview.
    Q_INVOKABLE void toggleCollapse(QObject *sender);
    void setMinSizeForCollapsibleSubview(float size);
    void removeMinSizeForCollapsibleSubview();
    void restoreAutoresizesSubviews(bool autoresizes);
    void animationEnded() { m_isAnimating = false; }
    // The split view's own layout.
    void resizeAndAdjustSubviews();
    void adjustSubviews() override;
    void setDividerStyle(int style) override;

    void recalculatePreferredProportionsAndSizes();
    bool validatePreferredProportionsAndSizes() const;
    void correctCollapsiblePreferredProportionOrSize();
    void validateAndCalculatePreferredProportionsAndSizes();
    void clearPreferredProportionsAndSizes();

    void awakeFromNib() override;

    // --- as its own platform delegate --------------------------------------------------
    std::optional<bool> splitViewShouldHideDividerAtIndex(SplitView *splitView, int index) override;
    std::optional<QRectF> splitViewAdditionalEffectiveRectOfDividerAtIndex(SplitView *splitView, int index) override;
    std::optional<bool> splitViewCanCollapseSubview(SplitView *splitView, QWidget *subview) override;
    std::optional<bool> splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(SplitView *splitView,
                                                                                     QWidget *subview,
                                                                                     int index) override;
    std::optional<double> splitViewConstrainMaxCoordinate(SplitView *splitView, double proposed, int index) override;
    std::optional<double> splitViewConstrainMinCoordinate(SplitView *splitView, double proposed, int index) override;
    std::optional<double> splitViewConstrainSplitPosition(SplitView *splitView, double proposed, int index) override;
    std::optional<QRectF> splitViewEffectiveRectForDrawnRectOfDividerAtIndex(SplitView *splitView,
                                                                              const QRectF &proposedEffectiveRect,
                                                                              const QRectF &drawnRect,
                                                                              int index) override;
    bool splitViewResizeSubviewsWithOldSize(SplitView *splitView, const QSizeF &oldSize) override;
    void splitViewWillResizeSubviews(SplitView *splitView) override;
    void splitViewDidResizeSubviews(SplitView *splitView) override;

    // The toolkit's keyed class "BWSplitView" (base "SplitView").
    static void registerKeyedClass();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void drawDividerInRect(QPainter &painter, const QRectF &rect) override;

private:
    // The secondary delegate when a call may go to it; calls marked "not to a
    // bar" skip an anchored button bar.
    platform::ui::SplitViewDelegate *forwardee(bool notToBar) const;
    float lengthOfSubview(const QWidget *subview) const;
    float sizeLimit(const QMap<int, float> &values, const QMap<int, int> &units, int index, float missing) const;

    QColor m_color;
    bool m_colorIsEnabled = false;
    bool m_checkboxIsEnabled = false;
    bool m_dividerCanCollapse = false;
    bool m_collapsibleSubviewCollapsed = false;
    platform::WeakRef<platform::ui::SplitViewDelegate> m_secondaryDelegate;
    QMap<int, float> m_minValues;
    QMap<int, float> m_maxValues;
    QMap<int, int> m_minUnits;
    QMap<int, int> m_maxUnits;
    std::optional<QMap<int, float>> m_preferredProportions;
    std::optional<QMap<int, float>> m_preferredSizes;
    QList<bool> m_stateForLastPreferredCalculations;
    int m_collapsiblePopupSelection = 0;
    float m_uncollapsedSize = 0;
    QPointer<QAbstractButton> m_toggleCollapseButton;
    bool m_isAnimating = false;
};
