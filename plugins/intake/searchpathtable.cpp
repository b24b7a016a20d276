/*
 * Moves a list of folders between a table widget and an array in the settings file. load()
 * rebuilds the rows from the array, paths() reads the cells back and save() writes them out. Each
 * row's two buttons report a row number through shared signal mappers, so a removal must be
 * followed by renumber() to keep those numbers right.
 */
#include "searchpathtable.h"

#include "pesksettings.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QSignalMapper>
#include <QTableWidget>

namespace {

// Shared by reading and writing; with another key, lists already saved would read back as empty
// strings.
const char kPathKey[] = "path";

// The cell holds a wrapper widget with the button inside, so the button is looked up as its child.
// Gives null when the cell has no widget.
QPushButton *cellButton(QTableWidget *table, int row, int column)
{
    QWidget *cell = table->cellWidget(row, column);
    return cell ? cell->findChild<QPushButton *>() : nullptr;
}

} // namespace

SearchPathTable::SearchPathTable(QTableWidget *table, QSignalMapper *browseMapper, QSignalMapper *removeMapper,
                                 QWidget *page)
    : m_table(table)
    , m_browseMapper(browseMapper)
    , m_removeMapper(removeMapper)
    , m_page(page)
{
}

// A missing array has size 0 and gives an empty list.
QStringList SearchPathTable::readArray(const QString &arrayName)
{
    const std::unique_ptr<QSettings> file = PeskSettings::openSettingsFile();
    QStringList paths;
    const int size = file->beginReadArray(arrayName);
    for (int i = 0; i < size; ++i) {
        file->setArrayIndex(i);
        paths << file->value(QLatin1String(kPathKey)).toString();
    }
    file->endArray();
    return paths;
}

bool SearchPathTable::writeArray(const QString &arrayName, const QStringList &paths)
{
    const std::unique_ptr<QSettings> file = PeskSettings::openSettingsFile();
    // Entries of an earlier, longer list go with the old array.
    file->remove(arrayName);
    file->beginWriteArray(arrayName, paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        file->setArrayIndex(i);
        file->setValue(QLatin1String(kPathKey), paths.at(i));
    }
    file->endArray();
    // Forces the write now, so that status() below can report a failure to write; without it the
    // change could still be waiting in memory.
    file->sync();
    return file->status() == QSettings::NoError;
}

void SearchPathTable::load(const QString &arrayName)
{
    const QStringList paths = readArray(arrayName);
    m_table->clear();
    m_table->setColumnCount(3);
    // clear() keeps the row count, so the old rows are removed here before addRow() appends from
    // row 0.
    m_table->setRowCount(0);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Search path"), QStringLiteral("..."), QStringLiteral("remove")});
    for (const QString &path : paths)
        addRow(path);
    m_table->resizeColumnsToContents();
}

bool SearchPathTable::save(const QString &arrayName) const
{
    return writeArray(arrayName, paths());
}

// The cell starts without a parent; setCellWidget() in addRow() hands it to the table, which
// deletes it with its row.
QWidget *SearchPathTable::buttonCell(const QString &text, QSignalMapper *mapper, int row)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QPushButton(text, cell);
    layout->addWidget(button);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    mapper->setMapping(button, row);
    // map() finds the row by the button that sent the click, and the mapper then emits mappedInt
    // with it. The empty qOverload picks the version of map() without arguments.
    QObject::connect(button, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
    return cell;
}

void SearchPathTable::addRow(const QString &path)
{
    // The count before the insertion is the new row's index: with three rows present, the new one
    // is row 3.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(path));
    m_table->setCellWidget(row, 1, buttonCell(QStringLiteral("..."), m_browseMapper, row));
    m_table->setCellWidget(row, 2, buttonCell(QStringLiteral("-"), m_removeMapper, row));
}

void SearchPathTable::removeRow(int row)
{
    if (row < 0 || row >= m_table->rowCount())
        return;
    m_table->removeRow(row);
    renumber();
}

void SearchPathTable::renumber()
{
    // The rows below a removed one moved up: their buttons act on where they stand now.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // setMapping() replaces the button's earlier number. If row 0 of three is removed, the
        // buttons mapped to 1 and 2 now get 0 and 1; without this, a click would act on the row
        // below.
        if (QPushButton *browse = cellButton(m_table, row, 1))
            m_browseMapper->setMapping(browse, row);
        if (QPushButton *remove = cellButton(m_table, row, 2))
            m_removeMapper->setMapping(remove, row);
    }
}

void SearchPathTable::browse(int row)
{
    if (row < 0 || row >= m_table->rowCount())
        return;
    const QString folder = QFileDialog::getExistingDirectory(
        m_page, QCoreApplication::translate(m_page->metaObject()->className(), "Search Path"), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The table owns its items and deletes the one replaced here.
    m_table->setItem(row, 0, new QTableWidgetItem(folder));
}

// A row without an item counts as an empty string, so list positions match table rows.
QStringList SearchPathTable::paths() const
{
    QStringList paths;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *item = m_table->item(row, 0);
        paths << (item ? item->text() : QString());
    }
    return paths;
}
