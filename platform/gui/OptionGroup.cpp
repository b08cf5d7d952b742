#include "platform/gui/OptionGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace platform {
namespace {

// From the button's left edge to the end of its text.
int widthOfMarkAndText(const QRadioButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    return contents.left() + button->fontMetrics().horizontalAdvance(button->text());
}

}  // namespace

int clampItemIndex(int index, int count)
{
    if (index < -1)
        return -1;
    if (index >= count)
        return count - 1;
    return index;
}

std::vector<int> columnWidths(const std::vector<int> &needed, int available)
{
    const int count = static_cast<int>(needed.size());
    if (count == 0)
        return {};
    const int even = std::max(0, available) / count;
    long total = 0;
    bool allFit = true;
    for (int need : needed) {
        total += need;
        allFit = allFit && need <= even;
    }
    if (allFit || total > available)
        return std::vector<int>(needed.size(), even);
    const int share = static_cast<int>((available - total) / count);
    std::vector<int> widths;
    for (int need : needed)
        widths.push_back(need + share);
    return widths;
}

OptionGroup::OptionGroup(QWidget *parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            updateTabStop();
        emit itemIndexChanged();
    });
}

void OptionGroup::setItems(const QStringList &items)
{
    const int kept = itemIndex();
    items_ = items;
    rebuildButtons();
    setItemIndex(kept < items_.size() ? kept : -1);
}

void OptionGroup::setColumns(int columns)
{
    columns_ = std::clamp(columns, 1, 16);
    arrangeButtons();
}

int OptionGroup::itemIndex() const
{
    return group_->checkedId();
}

void OptionGroup::setItemIndex(int index)
{
    index = clampItemIndex(index, static_cast<int>(buttons_.size()));
    if (index >= 0) {
        buttons_[static_cast<size_t>(index)]->setChecked(true);
    } else if (QAbstractButton *checked = group_->checkedButton()) {
        // An exclusive group refuses to clear its last checked button.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
    updateTabStop();
}

QRadioButton *OptionGroup::button(int index) const
{
    if (index < 0 || index >= static_cast<int>(buttons_.size()))
        return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

// A button's size hint changed (its font came with the style sheet).
bool OptionGroup::event(QEvent *event)
{
    const bool handled = QGroupBox::event(event);
    if (event->type() == QEvent::LayoutRequest)
        arrangeButtons();
    return handled;
}

void OptionGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    arrangeButtons();
}

void OptionGroup::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        arrangeButtons();
}

void OptionGroup::rebuildButtons()
{
    for (QRadioButton *button : buttons_)
        delete button;
    buttons_.clear();
    for (int i = 0; i < items_.size(); ++i) {
        auto *button = new QRadioButton(items_[i], this);
        button->setObjectName(objectName() + QLatin1Char('_') + QString::number(i));
        group_->addButton(button, i);
        buttons_.push_back(button);
        button->show();
    }
    arrangeButtons();
}

// The items fill the columns one after the other, top to bottom; the rows
// share the height below the caption evenly. The columns share the width
// evenly unless an item's text would not fit its column with the space that
// parts a mark from its text before the next column.
void OptionGroup::arrangeButtons()
{
    const int count = static_cast<int>(buttons_.size());
    if (count == 0)
        return;
    const int perColumn = (count + columns_ - 1) / columns_;
    const int lastColumn = (count - 1) / perColumn;
    const int gap = style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, buttons_.front());
    std::vector<int> needed(static_cast<std::size_t>(columns_), 0);
    for (int i = 0; i < count; ++i) {
        const int column = i / perColumn;
        const int need = widthOfMarkAndText(buttons_[static_cast<size_t>(i)]) + (column < lastColumn ? gap : 0);
        needed[static_cast<size_t>(column)] = std::max(needed[static_cast<size_t>(column)], need);
    }
    const std::vector<int> widths = columnWidths(needed, width() - 10);

    const int captionHeight = fontMetrics().height();
    const int spare = std::max(0, height() - captionHeight - 5);
    const int buttonHeight = spare / perColumn;
    const int topMargin = captionHeight + 1 + (spare % perColumn) / 2;
    int left = 8;
    for (int i = 0; i < count; ++i) {
        const int column = i / perColumn;
        if (i > 0 && i % perColumn == 0)
            left += widths[static_cast<size_t>(column - 1)];
        buttons_[static_cast<size_t>(i)]->setGeometry(left, (i % perColumn) * buttonHeight + topMargin,
                                                      widths[static_cast<size_t>(column)], buttonHeight);
    }
}

// The group is one stop in the tab order: its selected item, or the first
// one when nothing is selected. The arrow keys move between the items.
void OptionGroup::updateTabStop()
{
    QAbstractButton *target = group_->checkedButton();
    if (target == nullptr && !buttons_.empty())
        target = buttons_.front();
    for (QRadioButton *button : buttons_)
        button->setFocusPolicy(button == target ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace platform
