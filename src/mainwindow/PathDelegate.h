// The list column that shows paths, shared by the main list and the Check Lockers list.
#pragma once

#include <QStyledItemDelegate>

// A path reads left to right in every language: under a right-to-left layout its separators would
// otherwise wander to the wrong end.
class TPathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
        QStyledItemDelegate::initStyleOption(Option, Index);
        Option->direction = Qt::LeftToRight;
    }
};
