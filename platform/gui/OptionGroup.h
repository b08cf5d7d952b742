// An option group: a captioned frame of radio buttons arranged in columns,
// at most one of them selected. The selection is an item index, -1 when no
// item is selected.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace platform {

// The index an option group with `count` items keeps when asked for `index`:
// below -1 gives -1 (nothing selected), `count` or more gives the last item
// (-1 when there are no items), everything else stays.
int clampItemIndex(int index, int count);

// The widths of columns that share `available` pixels, each column needing
// the width in `needed`: an even share each, as long as every need fits its
// share; otherwise each column its need and an even share of what is left.
// Needs beyond what is available get even shares again.
std::vector<int> columnWidths(const std::vector<int> &needed, int available);

class OptionGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int columns READ columns WRITE setColumns)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)

public:
    explicit OptionGroup(QWidget *parent = nullptr);

    QStringList items() const { return items_; }
    // Replaces the items; the selection survives when its index still exists.
    void setItems(const QStringList &items);

    int columns() const { return columns_; }
    // 1 to 16 columns; values outside are brought to the nearest end.
    void setColumns(int columns);

    int itemIndex() const;
    // Selects item `index` after clampItemIndex; -1 selects nothing.
    void setItemIndex(int index);

    // The radio button of item `index`, nullptr outside 0 .. count - 1.
    QRadioButton *button(int index) const;

signals:
    // The selection changed, by the user or by setItemIndex.
    void itemIndexChanged();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildButtons();
    void arrangeButtons();
    void updateTabStop();

    QStringList items_;
    int columns_ = 1;
    QButtonGroup *group_;
    std::vector<QRadioButton *> buttons_;
};

}  // namespace platform
