/*
 * Shows journal records in a table whose rows pass from the source model through a filtering
 * proxy. Open replaces all rows with the latest ones from the file, and Add puts a new record on
 * top while the window is visible. Both build their rows in AppendRow, and both keep to the same
 * limit of rows. The filter hides rows only in the proxy, so the limit counts hidden rows as well.
 */
#include "ui/JournalWindow.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <array>

#include "journal/JournalReader.h"
#include "ui/DisplayText.h"

namespace vk {
namespace {

// The English texts of entries 76 to 82.
constexpr std::array<const char*, 7> kBuiltIn{"Journal",  "Time", "Event", "Player",
                                              "Category", "Mode", "Filter"};

// Journal texts are decoded as UTF-8, unlike the captions, which go through Shown as Windows-1252.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string JournalCaption(const LanguageTable& table, std::size_t index) {
    const std::string entry = table.Entry(index);
    return entry.empty() ? kBuiltIn.at(index - journal_lang::Title) : entry;
}

JournalWindow::JournalWindow(std::filesystem::path journalPath, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(std::move(journalPath)) {
    setObjectName(QStringLiteral("JournalWindow"));
    proxy_.setSourceModel(&model_);
    proxy_.setFilterKeyColumn(-1);  // the filter looks at every column
    proxy_.setFilterCaseSensitivity(Qt::CaseInsensitive);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("JournalFilter"));
    filter_->setClearButtonEnabled(true);
    // The typed text is matched literally, so characters such as "." or "*" have no special
    // meaning.
    connect(filter_, &QLineEdit::textChanged, &proxy_, &QSortFilterProxyModel::setFilterFixedString);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("JournalTable"));
    table_->setModel(&proxy_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_);
    layout->addWidget(table_);
    resize(720, 480);
    ApplyLanguage(LanguageTable());
}

void JournalWindow::ApplyLanguage(const LanguageTable& table) {
    namespace j = journal_lang;
    setWindowTitle(Shown(JournalCaption(table, j::Title)));
    QStringList headers;
    for (std::size_t index : {j::Time, j::Event, j::Player, j::Category, j::Mode})
        headers << Shown(JournalCaption(table, index));
    model_.setHorizontalHeaderLabels(headers);
    filter_->setPlaceholderText(Shown(JournalCaption(table, j::Filter)));
}

void JournalWindow::Open() {
    // Removes the rows only; the model's clear() would take the column headers with them.
    model_.removeRows(0, model_.rowCount());
    // Newest first, as the reader gives them.
    for (const JournalRecord& record : ReadLatestEntries(path_, kShownEntries))
        AppendRow(record, false);
    table_->resizeColumnsToContents();
    show();
    raise();
    activateWindow();
}

void JournalWindow::Add(const JournalRecord& record) {
    // A hidden window reads the file when it opens.
    if (!isVisible()) return;
    AppendRow(record, true);
    // Drops the oldest rows at the bottom: with 500 rows shown, an addition makes 501 and the last
    // one goes.
    if (model_.rowCount() > kShownEntries)
        model_.removeRows(kShownEntries, model_.rowCount() - kShownEntries);
}

// The order of the cells must match the headers set in ApplyLanguage, and the player must stay at
// index 2 for the tip. The model takes ownership of the items.
void JournalWindow::AppendRow(const JournalRecord& record, bool atTop) {
    QList<QStandardItem*> row;
    for (const std::string* text :
         {&record.time, &record.event, &record.player, &record.category, &record.mode})
        row.append(new QStandardItem(Utf8(*text)));
    // The player's name shows as the tip of his id.
    row[2]->setToolTip(Utf8(record.name));
    if (atTop) {
        model_.insertRow(0, row);
    } else {
        model_.appendRow(row);
    }
}

// The row is counted in the proxy, after filtering; a place outside the table gives an empty
// string.
QString JournalWindow::Cell(int row, int column) const {
    return proxy_.index(row, column).data().toString();
}

}  // namespace vk
