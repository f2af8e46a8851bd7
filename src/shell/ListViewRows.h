#pragma once

#include <QStringList>

class QTableWidget;

namespace ridgemark::shell {

// A report-style list view as the window's design has it: the given columns and widths,
// grid lines, read-only, whole rows selected one at a time, rows as high as the list's
// font and a few pixels.
void setUpListView(QTableWidget& list, const QStringList& columns, const QList<int>& widths);

// Appends one row: its caption, then its sub-items.
void appendListRow(QTableWidget& list, const QStringList& cells);

// The text of a cell; empty when the row or column does not exist.
QString listCell(const QTableWidget& list, int row, int column);

}  // namespace ridgemark::shell
