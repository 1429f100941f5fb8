/*
 * Builds the channel grid page on first use and moves the channel table between `held_` and the
 * grid. Each cell stores the display text and, under Qt::UserRole, the CP932 bytes it was filled
 * with. Reading back returns those bytes while the text is unchanged. `fillGrid` sets `filling_`
 * so that its own item changes are not counted as user edits. Before the page is built,
 * `showTable` and `table` work on `held_` alone.
 */
#include "app/channel_table_page.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/widgets.h"
#include "platform/fixed_text.h"

namespace app {
namespace {

constexpr int kGridNameWidth = 96;  // the channel column keeps the default 64
constexpr int kGridChannelWidth = 64;
constexpr int kGridRowHeight = 16;

QByteArray Bytes(const std::string& sjis) {
  return QByteArray(sjis.data(), static_cast<qsizetype>(sjis.size()));
}

// An absent item reads as an empty string. Stored bytes win only while their UI conversion still
// equals the cell text, so a loaded value comes back byte for byte. Once the user edits the cell,
// the edited text is converted with FromUi instead.
std::string CellBytes(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    return {};
  }
  const QVariant stored = item->data(Qt::UserRole);
  if (stored.isValid()) {
    const QByteArray bytes = stored.toByteArray();
    std::string sjis(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (ToUi(sjis) == item->text()) {
      return sjis;
    }
  }
  return FromUi(item->text());
}

// Keeps the original bytes beside their UI text, so a value whose conversion would not round-trip
// is still saved as it was loaded.
void SetCell(QTableWidget* grid, int row, int column, const std::string& sjis) {
  auto* item = new QTableWidgetItem(ToUi(sjis));
  item->setData(Qt::UserRole, Bytes(sjis));
  grid->setItem(row, column, item);
}

// The grid's in-place editor: CP932 only, and every keystroke reaches the cell at
// once, so a menu command that runs while a cell is being edited sees the edit.
class CellDelegate final : public QStyledItemDelegate {
 public:
  CellDelegate(TRefusalHint hint, QObject* parent)
      : QStyledItemDelegate(parent), hint_(std::move(hint)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      GuardSjisInput(edit, hint_);
      // createEditor is const, but commitData must be emitted on this delegate. The cast makes
      // that emit possible from the lambda.
      auto* self = const_cast<CellDelegate*>(this);
      QObject::connect(edit, &QLineEdit::textEdited, edit,
                       [self, edit] { emit self->commitData(edit); });
    }
    return editor;
  }

 private:
  TRefusalHint hint_;
};

}  // namespace

ChannelTablePage::ChannelTablePage(TRefusalHint refusalHint, QWidget* parent)
    : LazyPage("TbsONTV", parent), refusalHint_(std::move(refusalHint)) {}

void ChannelTablePage::build(QWidget* content) {
  auto* column = new QVBoxLayout(content);
  grid_ = Named(new QTableWidget(0, 3, content), "SrgONTV");
  grid_->verticalHeader()->hide();
  // Rows keep their classic 16 pixels, or the font's height where that is more (a
  // larger font, a high-DPI screen), so no name is cut.
  const int rowHeight = std::max(kGridRowHeight, grid_->fontMetrics().height());
  grid_->verticalHeader()->setMinimumSectionSize(rowHeight);
  grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
  Describe(grid_, "ON TV JAPAN チャンネル表"_sj);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid_->setColumnWidth(0, kGridChannelWidth);
  // The delegate is parented to the grid, so the grid owns and deletes it.
  grid_->setItemDelegate(new CellDelegate(refusalHint_, grid_));
  column->addWidget(grid_, 1);
  auto* buttons = Row(column);
  buttons->addStretch();
  loadButton_ = Button("読込"_sj, content, "BtnLoad");
  saveButton_ = Button("保存"_sj, content, "BtnSave");
  buttons->addWidget(loadButton_);
  buttons->addWidget(saveButton_);
  connect(loadButton_, &QPushButton::clicked, this, &ChannelTablePage::loadRequested);
  connect(saveButton_, &QPushButton::clicked, this, &ChannelTablePage::saveRequested);
  // Ctrl+S saves the table while the page has the focus.
  auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  save->setContext(Qt::WidgetWithChildrenShortcut);
  connect(save, &QShortcut::activated, this, &ChannelTablePage::saveRequested);
  saveButton_->setToolTip(QStringLiteral("Ctrl+S"));
  // itemChanged also fires for every setItem in fillGrid. The `filling_` check keeps a load from
  // marking the table as modified.
  connect(grid_, &QTableWidget::itemChanged, this, [this] {
    if (!filling_) {
      modified_ = true;
    }
  });
  fillGrid();
}

void ChannelTablePage::showTable(const TChannelTable& table) {
  held_ = table;
  modified_ = false;
  if (isBuilt()) {
    fillGrid();
  }
}

void ChannelTablePage::revert() {
  // Passes a copy of `held_`, so that showTable's argument is not the member it assigns to.
  showTable(TChannelTable(held_));
}

void ChannelTablePage::fillGrid() {
  filling_ = true;
  // A load puts the header and the column widths back as they were, whatever the
  // user made of them.
  grid_->setHorizontalHeaderLabels({ToUi("CH"_sj), ToUi("CH名"_sj), ToUi("ﾁｬﾝﾈﾙｺｰﾄﾞ"_sj)});
  grid_->setColumnWidth(1, kGridNameWidth);
  grid_->setColumnWidth(2, kGridNameWidth);
  // Resizing to the held row count drops any extra rows the user added. Every remaining cell is
  // then replaced with a fresh item.
  grid_->setRowCount(static_cast<int>(held_.Rows.size()));
  for (int row = 0; row < grid_->rowCount(); ++row) {
    const TChannelRow& cells = held_.Rows[static_cast<size_t>(row)];
    SetCell(grid_, row, 0, cells.Channel);
    SetCell(grid_, row, 1, cells.Name);
    SetCell(grid_, row, 2, cells.Code);
  }
  filling_ = false;
}

TChannelTable ChannelTablePage::table() const {
  // Before build the grid does not exist, so the held table is the answer as it stands.
  if (!isBuilt()) {
    return held_;
  }
  std::vector<TChannelRow> rows;
  rows.reserve(static_cast<size_t>(grid_->rowCount()));
  for (int row = 0; row < grid_->rowCount(); ++row) {
    rows.push_back({CellBytes(grid_, row, 0), CellBytes(grid_, row, 1), CellBytes(grid_, row, 2)});
  }
  return TChannelTable(std::move(rows));
}

}  // namespace app
