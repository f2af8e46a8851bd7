#include "shell/ListViewRows.h"

#include <QHeaderView>
#include <QTableWidget>

namespace ridgemark::shell {

namespace {

// Pixels of a list row beyond its text's height.
constexpr int kListRowPadding = 4;

}  // namespace

void setUpListView(QTableWidget& list, const QStringList& columns, const QList<int>& widths)
{
    list.setColumnCount(static_cast<int>(columns.size()));
    list.setHorizontalHeaderLabels(columns);
    for (int column = 0; column < widths.size(); ++column)
        list.setColumnWidth(column, widths[column]);
    // Rows as high as their text and a few pixels, as a desktop list view has them.
    const int rowHeight = list.fontMetrics().height() + kListRowPadding;
    list.verticalHeader()->setMinimumSectionSize(rowHeight);
    list.verticalHeader()->setDefaultSectionSize(rowHeight);
    list.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list.verticalHeader()->setVisible(false);
    list.horizontalHeader()->setHighlightSections(false);
    list.setShowGrid(true);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setSortingEnabled(false);
}

void appendListRow(QTableWidget& list, const QStringList& cells)
{
    const int row = list.rowCount();
    list.insertRow(row);
    for (int column = 0; column < cells.size() && column < list.columnCount(); ++column)
        list.setItem(row, column, new QTableWidgetItem(cells[column]));
}

QString listCell(const QTableWidget& list, int row, int column)
{
    const QTableWidgetItem* item = list.item(row, column);
    return item ? item->text() : QString();
}

}  // namespace ridgemark::shell
