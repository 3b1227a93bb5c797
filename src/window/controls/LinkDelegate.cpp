/*
 * Underlines cells whose LinkRole is true and colours their text as links, after the base class
 * has filled the option.
 */
#include "window/controls/LinkDelegate.h"

#include "core/grid/GridModel.h"

void LinkDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(GridModel::LinkRole).toBool())
        return;
    option->font.setUnderline(true);
    option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
}
