// The window for keyboard and screen-reader users: every input has a name, Tab
// reaches every input of a page in the page's order, the shortcuts do what they
// say, and a larger font does not cut the channel table's rows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers No to every confirmation and records what was asked.
class AnsweringDialogs final : public TDialogs {
 public:
  void ShowError(const std::string& text) override { shown.push_back(text); }
  void ShowInformation(const std::string& text) override { shown.push_back(text); }
  TAnswer Confirm(const std::string& text) override {
    shown.push_back(text);
    ++confirmations;
    return TAnswer::No;
  }
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  TSaveAnswer AskSave(const std::string& text) override {
    shown.push_back(text);
    return TSaveAnswer::Discard;
  }
  std::optional<std::size_t> ChooseFromList(const std::string&, const std::string& text,
                                            const std::vector<std::string>&, std::size_t) override {
    shown.push_back(text);
    return std::nullopt;
  }
  std::optional<std::string> ChooseProgramFile() override { return std::nullopt; }
  std::vector<std::string> shown;
  int confirmations = 0;
};

class KeyboardTest : public ::testing::Test {
 protected:
  void Start() {
    auto dialogs = std::make_unique<AnsweringDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<app::MainWindow>(app::MainWindowEnvironment{
        dir_.Path() + "/kestrune.INI", dir_.Path() + "/kestrune.ch", std::move(dialogs),
        [] { return platform::LocalDateTime{2026, 12, 24, 9, 5, 0, 0}; }});
  }
  void TearDown() override { form_.reset(); }

  template <typename T>
  T* Child(const char* name) {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
      throw std::runtime_error(std::string("no control named ") + name);
    }
    return child;
  }

  void ShowPage(const char* page) {
    Child<QTabWidget>("PageControl1")->setCurrentWidget(Child<QWidget>(page));
  }

  testsupport::TempDir dir_;
  AnsweringDialogs* dialogs_ = nullptr;
  std::unique_ptr<app::MainWindow> form_;
};

// The controls a user tabs to: buttons, boxes, lists, pickers and the grid, but not
// the parts Qt builds inside them (a list's own edit box, a grid's corner button).
bool IsInput(const QWidget* w) {
  if ((w->focusPolicy() & Qt::TabFocus) == 0) {
    return false;
  }
  for (const QObject* up = w->parent(); up != nullptr; up = up->parent()) {
    if (qobject_cast<const QComboBox*>(up) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(up) != nullptr ||
        qobject_cast<const QAbstractItemView*>(up) != nullptr) {
      return false;
    }
  }
  return qobject_cast<const QAbstractButton*>(w) != nullptr ||
         qobject_cast<const QLineEdit*>(w) != nullptr ||
         qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
         qobject_cast<const QAbstractItemView*>(w) != nullptr;
}

std::vector<QWidget*> InputsOf(QWidget* page) {
  std::vector<QWidget*> inputs;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (IsInput(w)) {
      inputs.push_back(w);
    }
  }
  return inputs;
}

// What a screen reader announces. A list announces its current item, so its own
// name is the one given to it.
QString SpokenName(QWidget* w) {
  if (qobject_cast<QComboBox*>(w) != nullptr) {
    return w->accessibleName();
  }
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
  return face != nullptr ? face->text(QAccessible::Name) : QString();
}

TEST_F(KeyboardTest, EveryInputHasANameAndTabReachesEveryInputOfItsPage) {
  Start();
  form_->show();
  form_->buildAllPages();
  for (const char* page : {"Tbs1", "Tbs2", "TbsMail", "TbsPass", "TbsONTV"}) {
    SCOPED_TRACE(page);
    const std::vector<QWidget*> onPage = InputsOf(Child<QWidget>(page));
    ASSERT_FALSE(onPage.empty());
    for (QWidget* input : onPage) {
      EXPECT_FALSE(SpokenName(input).trimmed().isEmpty())
          << input->objectName().toStdString() << " (" << input->metaObject()->className()
          << ") has no name";
    }
    // Tab (the focus chain) from the page's first input reaches all the others.
    std::set<QWidget*> reached;
    QWidget* at = onPage.front();
    for (int step = 0; step < 2000 && reached.size() < onPage.size(); ++step) {
      if (Child<QWidget>(page)->isAncestorOf(at) && IsInput(at)) {
        reached.insert(at);
      }
      at = at->nextInFocusChain();
    }
    for (QWidget* input : onPage) {
      EXPECT_EQ(reached.count(input), 1u)
          << input->objectName().toStdString() << " is never reached";
    }
  }
}

// Tab on the mail page goes down the sending server's column, then the receiving
// server's, then the rows below, as the page reads; the SMTP log-in boxes are
// passed over while the log-in is not ticked. The keys are pressed for real.
TEST_F(KeyboardTest, TabOnTheMailPageFollowsItsGroups) {
  const std::vector<std::string> smtpWithoutLogIn = {"EditHost", "SpnSmtpPort", "CmbSmtpSecurity",
                                                     "ChkSmtpAuth"};
  const std::vector<std::string> rest = {"CheckBox1",    "Edit1",  "SpnPopPort", "CmbPopSecurity",
                                         "EditUserName", "Edit2",  "JPName",     "EditFrom",
                                         "EditTo",       "EditCC", "EditSubject"};
  const struct {
    const char* name;
    bool logIn;
    std::vector<std::string> logInBoxes;
  } rows[] = {{"log-in not ticked", false, {}},
              {"log-in ticked", true, {"EdtSmtpUser", "EdtSmtpPass"}}};
  Start();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  ShowPage("TbsMail");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Child<QAbstractButton>("ChkSmtpAuth")->setChecked(row.logIn);
    std::vector<std::string> expected = smtpWithoutLogIn;
    expected.insert(expected.end(), row.logInBoxes.begin(), row.logInBoxes.end());
    expected.insert(expected.end(), rest.begin(), rest.end());

    Child<QWidget>("EditHost")->setFocus();
    std::vector<std::string> reached;
    for (size_t press = 0; press < expected.size(); ++press) {
      // A spin box's own edit takes the focus for it: name the input it belongs to.
      QWidget* at = QApplication::focusWidget();
      while (at != nullptr && at->objectName().startsWith(QStringLiteral("qt_"))) {
        at = at->parentWidget();
      }
      reached.push_back(at != nullptr ? at->objectName().toStdString() : "(nothing)");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached, expected);
  }
}

// Tab, pressed for real, visits the inputs of every page in the order the page reads,
// then the tab bar, and comes round again. A group of radio buttons is one stop (the
// arrows move within it); a date picker takes a stop for each of its parts; the
// channel grid keeps Tab for its cells (Ctrl+Tab leaves it), so its walk ends there.
TEST_F(KeyboardTest, TabFollowsTheReadingOrderOfEveryPage) {
  const std::vector<std::string> classicEnd = {"RB_LP",     "RB_DD1",   "ButtonSend",
                                               "BtnCancel", "BtnClip1", "PageControl1"};
  std::vector<std::string> classicGCode = {"RB_GCODE", "EdtGCODE"};
  classicGCode.insert(classicGCode.end(), classicEnd.begin(), classicEnd.end());
  std::vector<std::string> classicManual = {"RB_ETC",          "CB_CH",           "DateTimePicker1",
                                            "DateTimePicker1", "DateTimePicker1", "CB_SH",
                                            "CB_SM",           "CB_EH",           "CB_EM"};
  classicManual.insert(classicManual.end(), classicEnd.begin(), classicEnd.end());
  std::vector<std::string> recorders;
  for (int n = 1; n <= 9; ++n) {
    for (const char* box : {"EdtMenuN", "EdtPass", "CmbKisyu"}) {
      recorders.push_back(box + std::to_string(n));
    }
  }
  recorders.insert(recorders.end(), {"BtnSetMenu", "PageControl1"});
  const struct {
    const char* page;
    const char* first;  // where the focus starts
    const char* mode;   // a mode button to choose first, or nullptr
    std::vector<std::string> expected;
  } rows[] = {
      {"Tbs1", "RB_GCODE", nullptr, classicGCode},
      {"Tbs1", "RB_ETC", "RB_ETC", classicManual},
      {"Tbs2",
       "EdtTitle2",
       nullptr,
       {"EdtTitle2", "RB_GCODE2", "EdtGCODE2", "RB_LP2", "RB_M1", "ButtonSend2", "BtnCancel2",
        "BtnClip2", "PageControl1"}},
      {"TbsPass", "EdtMenuN1", nullptr, recorders},
      {"TbsONTV", "BtnLoad", nullptr, {"BtnLoad", "BtnSave", "PageControl1", "SrgONTV"}},
  };
  Start();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.page) + " from " + row.first);
    ShowPage(row.page);
    if (row.mode != nullptr) {
      Child<QAbstractButton>(row.mode)->click();
    }
    Child<QWidget>(row.first)->setFocus();
    std::vector<std::string> reached;
    for (size_t press = 0; press <= row.expected.size(); ++press) {
      // A spin box's or picker's own edit takes the focus for it: name its owner.
      QWidget* at = QApplication::focusWidget();
      while (at != nullptr && at->objectName().startsWith(QStringLiteral("qt_"))) {
        at = at->parentWidget();
      }
      reached.push_back(at != nullptr ? at->objectName().toStdString() : "(nothing)");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Once round the page and back where it began (the grid: still in the grid).
    std::vector<std::string> expected = row.expected;
    expected.push_back(row.page == std::string("TbsONTV") ? "SrgONTV" : row.first);
    EXPECT_EQ(reached, expected);
  }
}

// Panels made when a mode first shows them still come right after the G-code box
// when tabbing, not after the send buttons.
TEST_F(KeyboardTest, TabGoesFromTheModeToItsPanelOnBothPages) {
  Start();
  form_->show();
  const struct {
    const char* page;
    const char* mode;
    const char* gcode;
    const char* firstOfPanel;
  } rows[] = {{"Tbs1", "RB_ETC", "EdtGCODE", "CB_CH"}, {"Tbs2", "RB_ETC2", "EdtGCODE2", "CB_CH2"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    ShowPage(row.page);
    Child<QRadioButton>(row.mode)->setChecked(true);
    QWidget* next = Child<QWidget>(row.gcode)->nextInFocusChain();
    while (!IsInput(next)) {
      next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, Child<QWidget>(row.firstOfPanel)) << next->objectName().toStdString();
  }
}

TEST_F(KeyboardTest, ShortcutsSendCopySaveAndQuit) {
  Start();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  // The fresh window offers the extended page; recorder 1 gets a password.
  form_->buildAllPages();
  Child<QLineEdit>("EdtPass1")->setText(QStringLiteral("pw"));
  Child<QAbstractButton>("BtnSetMenu")->click();
  // A send needs a server, a sender and a recipient before it is offered.
  Child<QLineEdit>("EditHost")->setText(QStringLiteral("smtp.example.jp"));
  Child<QLineEdit>("EditFrom")->setText(QStringLiteral("taro@example.jp"));
  Child<QLineEdit>("EditTo")->setText(QStringLiteral("rec@example.jp"));
  ShowPage("Tbs2");
  Child<QLineEdit>("EdtTitle2")->setText(QStringLiteral("news"));
  Child<QLineEdit>("EdtGCODE2")->setText(QStringLiteral("12345678"));
  Child<QLineEdit>("EdtGCODE2")->setFocus();

  QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | Qt::Key_Return));
  EXPECT_EQ(dialogs_->confirmations, 1) << "Ctrl+Enter asks to send";

  QGuiApplication::clipboard()->clear();
  QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  EXPECT_TRUE(
      QGuiApplication::clipboard()->text().startsWith(QStringLiteral("open pw prog add G12345678")))
      << "Ctrl+Shift+C copies the command: " << QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(form_->commandText()));

  ShowPage("TbsONTV");
  Child<QTableWidget>("SrgONTV")->setFocus();
  QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "/kestrune.ch")))
      << "Ctrl+S saves the channel table";

  QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_FALSE(form_->isVisible()) << "Ctrl+Q quits";
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "/kestrune.INI")));
}

// The channel list drops down a screenful of its 75 entries, not all of them.
TEST_F(KeyboardTest, ChannelListDropsDownAScreenful) {
  Start();
  form_->show();
  ShowPage("Tbs2");
  Child<QRadioButton>("RB_ETC2")->setChecked(true);
  auto* channels = Child<QComboBox>("CB_CH2");
  ASSERT_EQ(channels->count(), 75);
  channels->showPopup();
  QWidget* popup = channels->view()->window();
  ASSERT_TRUE(popup->isVisible());
  const int row = channels->view()->sizeHintForRow(0);
  EXPECT_LE(popup->height(), 22 * row) << "the list shows more than about 20 entries";
  EXPECT_GE(popup->height(), 15 * row) << "the list shows too few entries";
  channels->hidePopup();
}

// At a large font the channel table's rows grow with it, so names are not cut.
TEST_F(KeyboardTest, ChannelRowsAreAtLeastTheFontsHeight) {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPointSize(28);
  QApplication::setFont(large);
  Start();
  form_->show();
  ShowPage("TbsONTV");
  auto* grid = Child<QTableWidget>("SrgONTV");
  EXPECT_GE(grid->rowHeight(0), grid->fontMetrics().height());
  form_.reset();
  QApplication::setFont(before);
}

}  // namespace
