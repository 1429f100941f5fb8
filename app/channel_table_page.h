// The "ON TV JAPAN 設定" page: the channel code table as an editable grid (channel,
// channel name, ON TV code) with the buttons "読込" and "保存". The page holds the
// table; reading and writing the file is the window's.
#pragma once

#include <QWidget>

#include "app/lazy_page.h"
#include "app/text_edge.h"
#include "reservation/channel_table.h"

class QPushButton;
class QTableWidget;

namespace app {

class ChannelTablePage : public LazyPage {
  Q_OBJECT

 public:
  explicit ChannelTablePage(TRefusalHint refusalHint, QWidget* parent = nullptr);

  // Shows `table` and takes it as the saved state: no unsaved edits.
  void showTable(const TChannelTable& table);
  // The table as the grid holds it now; a cell keeps the bytes it was loaded with
  // while its text is unchanged.
  TChannelTable table() const;

  // The user has edited a cell since the table was last shown or saved.
  bool isModified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }
  // Puts the table back as it was last shown, dropping the edits.
  void revert();

 signals:
  void loadRequested();  // "読込"
  void saveRequested();  // "保存"

 protected:
  void build(QWidget* content) override;

 private:
  void fillGrid();

  const TRefusalHint refusalHint_;
  TChannelTable held_;  // as last shown; what the grid holds before it exists
  bool modified_ = false;
  bool filling_ = false;  // the grid is being filled, not edited

  QTableWidget* grid_ = nullptr;       // SrgONTV
  QPushButton* loadButton_ = nullptr;  // BtnLoad
  QPushButton* saveButton_ = nullptr;  // BtnSave
};

}  // namespace app
