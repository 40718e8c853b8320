// Options › Journal: the latest entries of the enforcement journal in a table (time, event, player,
// category, mode), newest first, with a filter box. Opening the window reads the journal file, so it shows
// what a headless run wrote too; while it is open, the entries the running tool writes come in at the top.
#pragma once

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>
#include <filesystem>

#include "journal/JournalRecord.h"
#include "localisation/Language.h"

namespace vk {

// Entries of the language file for the journal: the menu item and window title, the columns, the filter.
namespace journal_lang {
constexpr std::size_t Title = 76, Time = 77, Event = 78, Player = 79, Category = 80, Mode = 81, Filter = 82;
}  // namespace journal_lang
// The entry, or its English text for a language file that ends before it.
std::string JournalCaption(const LanguageTable& table, std::size_t index);

class JournalWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownEntries = 500;

    explicit JournalWindow(std::filesystem::path journalPath, QWidget* parent = nullptr);

    // Reads the file afresh and shows the window in front.
    void Open();
    // An entry the running tool has just written; shown while the window is visible.
    void Add(const JournalRecord& record);
    void ApplyLanguage(const LanguageTable& table);

    QTableView& Table() { return *table_; }
    QLineEdit& Filter() { return *filter_; }
    // The rows the filter lets through.
    int ShownRows() const { return proxy_.rowCount(); }
    // Cell (row, column) as shown, after the filter.
    QString Cell(int row, int column) const;

  private:
    void AppendRow(const JournalRecord& record, bool atTop);

    std::filesystem::path path_;
    QStandardItemModel model_;
    QSortFilterProxyModel proxy_;
    QLineEdit* filter_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace vk
