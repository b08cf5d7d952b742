#include "OptionGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <algorithm>

namespace platform {

int clampItemIndex(int index, int count)
{
    if (index < -1)
        return -1;
    if (index >= count)
        return count - 1;
    return index;
}

OptionGroup::OptionGroup(QWidget *parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            updateTabStop();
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
// share the height below the caption evenly.
void OptionGroup::arrangeButtons()
{
    const int count = static_cast<int>(buttons_.size());
    if (count == 0)
        return;
    const int perColumn = (count + columns_ - 1) / columns_;
    const int captionHeight = fontMetrics().height();
    const int buttonWidth = std::max(0, (width() - 10) / columns_);
    const int spare = std::max(0, height() - captionHeight - 5);
    const int buttonHeight = spare / perColumn;
    const int topMargin = captionHeight + 1 + (spare % perColumn) / 2;
    for (int i = 0; i < count; ++i) {
        buttons_[static_cast<size_t>(i)]->setGeometry((i / perColumn) * buttonWidth + 8,
                                                      (i % perColumn) * buttonHeight + topMargin, buttonWidth,
                                                      buttonHeight);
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
