#pragma once

// What a list view shows, row by row, for tests that read or click a list bound to a model.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QStringList>
#include <QTest>

inline int rowCount(const QListView* view)
{
    return view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
}

inline QModelIndex rowIndex(const QListView* view, int row)
{
    return view->model()->index(row, view->modelColumn(), view->rootIndex());
}

inline QStringList rowTexts(const QListView* view)
{
    QStringList out;
    for (int row = 0; row < rowCount(view); ++row)
        out << rowIndex(view, row).data().toString();
    return out;
}

// The first row showing `text` (as QListWidget::findItems with the flags), -1 when none does.
inline int findRow(const QListView* view, const QString& text, Qt::MatchFlags flags = Qt::MatchExactly)
{
    const QModelIndexList found =
        view->model()->match(rowIndex(view, 0), Qt::DisplayRole, text, 1, flags | Qt::MatchWrap);
    return found.isEmpty() ? -1 : found.first().row();
}

inline QRect rowRect(const QListView* view, int row)
{
    return view->visualRect(rowIndex(view, row));
}

inline void selectRows(QListView* view, const QList<int>& rows)
{
    view->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(rowIndex(view, row), QItemSelectionModel::Select);
}

inline bool rowSelected(const QListView* view, int row)
{
    return view->selectionModel()->isSelected(rowIndex(view, row));
}

inline int selectedRowCount(const QListView* view)
{
    return int(view->selectionModel()->selectedIndexes().size());
}

// A click on the row showing the text, as the user makes it.
inline void clickItem(QListView* list, const QString& text)
{
    const int row = findRow(list, text, Qt::MatchFixedString);
    QVERIFY2(row >= 0, qPrintable(text));
    list->scrollTo(rowIndex(list, row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect(list, row).center());
}

inline void clickItem(QListWidget* list, const QString& text, bool twice = false)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchFixedString);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    list->scrollToItem(found.first());
    const QPoint at = list->visualItemRect(found.first()).center();
    // A double-click arrives as a click, then the double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}
