#pragma once

#include <QString>
#include <QStringList>

class QSignalMapper;
class QTableWidget;
class QWidget;

// The search-path list of the parser-tool imports: a table of folders with a "..." and
// a "-" button in every row, kept in settings.ini as an array of "path" entries
// ("arnoldpaths" …). The row buttons reach the page through its two mappers, which
// always carry the row the button stands in now.
class SearchPathTable
{
public:
    SearchPathTable(QTableWidget *table, QSignalMapper *browseMapper, QSignalMapper *removeMapper, QWidget *page);

    // The array as settings.ini holds it; only "size" entries count.
    static QStringList readArray(const QString &arrayName);
    // Rewrites the array alone; false when settings.ini could not be written.
    static bool writeArray(const QString &arrayName, const QStringList &paths);

    // Three columns "Search path", "...", "remove", one row per saved folder.
    void load(const QString &arrayName);
    bool save(const QString &arrayName) const;

    void addRow(const QString &path = QString());
    void removeRow(int row);
    // The folder dialog; a cancelled one empties the row, as it always has.
    void browse(int row);

    // The rows' texts in order, empty ones included.
    QStringList paths() const;

private:
    QWidget *buttonCell(const QString &text, QSignalMapper *mapper, int row);
    void renumber();

    QTableWidget *m_table;
    QSignalMapper *m_browseMapper;
    QSignalMapper *m_removeMapper;
    QWidget *m_page;
};
