#pragma once

#include <QStyledItemDelegate>

// Draws the grid's cells that hold web or mail addresses as links.
class LinkDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
