// The floor the window's start-up is measured against: a bare Qt main window with
// the same menu bar, status bar and five tabs (empty pages), caption and size.
#pragma once

#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

namespace bench {

inline QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

inline void BuildBareWindow(QMainWindow& window) {
  QMenu* file = window.menuBar()->addMenu(U("ﾌｧｲﾙ(&F)"));
  file->addAction(U("CHﾌｧｲﾙ読込(&O)"));
  file->addAction(U("CHﾌｧｲﾙ保存(&S)"));
  file->addSeparator();
  file->addAction(U("終了(&X)"));
  QMenu* recorders = window.menuBar()->addMenu(U("機種切替(&C)"));
  auto* group = new QActionGroup(&window);
  for (int n = 1; n <= 9; ++n) {
    QAction* item = recorders->addAction(U("%1台目(&%1)").arg(n));
    item->setCheckable(true);
    group->addAction(item);
  }
  window.menuBar()->addMenu(U("ﾍﾙﾌﾟ(&H)"))->addAction(U("ﾊﾞｰｼﾞｮﾝ情報(&A)"));
  window.statusBar()->addWidget(new QLabel, 1);
  window.statusBar()->addWidget(new QLabel, 2);
  auto* tabs = new QTabWidget;
  for (const char* caption :
       {"予約設定", "予約設定", "メール設定", "ﾊﾟｽﾜｰﾄﾞ設定", "ON TV JAPAN 設定"}) {
    tabs->addTab(new QWidget, U(caption));
  }
  tabs->setTabVisible(0, false);
  window.setCentralWidget(tabs);
  window.setWindowTitle(U("Kestrune【1台目】"));
  window.resize(620, 520);
}

}  // namespace bench
