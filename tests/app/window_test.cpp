// The real main window, offscreen: controls found by objectName, boxes answered
// through the dialogs interface, settings and channel files in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/text_edge.h"
#include "app/translations.h"
#include "platform/codepage.h"
#include "platform/fixed_text.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Turns a UTF-8 literal into a QString, so expectations about captions and texts compare as
// characters. The `_sj` literals used elsewhere are compared against the CP932 bytes that the
// dialogs record.
QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// What a box said, as CP932 bytes, and which kind of box it was.
struct TShownBox {
  // Set only by the recorder's own methods. ErrorTexts and the close tests filter on it, so a new
  // box kind needs a new string here.
  std::string Kind;  // "error", "information", "confirm", "message", "asksave"
  std::string Text;
};

// Stands in for the modal boxes. Each method appends its kind and text to Shown. The two question
// methods then take the next scripted answer from their queue, or a fixed default when the queue
// is empty.
class TRecordingDialogs final : public TDialogs {
 public:
  void ShowError(const std::string& text) override { Shown.push_back({"error", text}); }
  void ShowInformation(const std::string& text) override { Shown.push_back({"information", text}); }
  // The box is recorded before OnBox runs. So a handler that closes the window still leaves this
  // question counted in Shown.
  TAnswer Confirm(const std::string& text) override {
    Shown.push_back({"confirm", text});
    WhileTheBoxWaits();
    // With nothing queued, every confirmation is answered Yes. That lets a failed save at close go
    // ahead unless a test queues No.
    if (Answers.empty()) {
      return TAnswer::Yes;
    }
    const TAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override { Shown.push_back({"message", text}); }
  // With nothing queued, the answer is Discard. A close with unsaved grid edits then goes through
  // without writing the grid, unless a test queues Save or Cancel.
  TSaveAnswer AskSave(const std::string& text) override {
    Shown.push_back({"asksave", text});
    WhileTheBoxWaits();
    if (SaveAnswers.empty()) {
      return TSaveAnswer::Discard;
    }
    const TSaveAnswer answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
  }
  // Program files have tests of their own (program_file_window_test.cpp).
  std::optional<std::size_t> ChooseFromList(const std::string&, const std::string&,
                                            const std::vector<std::string>&, std::size_t) override {
    // Both pickers answer as if the user chose nothing, and they add nothing to Shown. Tests that
    // count boxes therefore never see them.
    return std::nullopt;
  }
  std::optional<std::string> ChooseProgramFile() override { return std::nullopt; }

  // Every box in the order it was shown. Tests that loop over rows clear it between rows, because
  // the window and its recorder live on.
  std::vector<TShownBox> Shown;
  // One entry is used per Confirm call, from the front.
  std::deque<TAnswer> Answers;
  std::deque<TSaveAnswer> SaveAnswers;
  // Runs once, while the next question box waits, as a signal's handler would.
  std::function<void()> OnBox;

 private:
  // std::exchange empties OnBox before calling it. The handler therefore runs at most once, even
  // if it makes the window ask another question while it runs.
  void WhileTheBoxWaits() {
    if (OnBox) {
      std::exchange(OnBox, nullptr)();
    }
  }
};

// Binary mode keeps CR LF pairs as they are, so the byte comparisons see exactly what was written.
// A missing file gives an empty string, because the stream fails and the iterator range is empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any earlier content. A failed ASSERT here ends only this helper: the calling test
// records the failure and goes on.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// The time every Start uses unless told otherwise: 2026-12-24 at 09:05. The Memo1 test's expected
// command therefore carries start time 0905 and date 1224.
constexpr platform::LocalDateTime kChristmasEve{2026, 12, 24, 9, 5, 0, 0};

// Each test gets its own temporary folder, holding the settings file and the channel file. The
// window-state path stays empty unless a test sets it before calling Start.
class WindowTest : public ::testing::Test {
 protected:
  // The channel path is derived once, here, from the first settings path. Tests that later point
  // settings_path_ into a missing folder still use a channel file in the temporary folder.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    settings_path_ = QDir(folder_.path()).filePath("kestrune.INI").toStdString();
    channel_path_ = ChannelFilePath(settings_path_);
  }

  // Destroys the window while the temporary folder still exists. dialogs_ points into the window's
  // dialogs, so it is not usable after this until the next Start.
  void TearDown() override { form_.reset(); }

  // Writes a settings file through the real writer, as an earlier run would have.
  void WriteSettings(const TAppSettings& settings) {
    // SaveSettings returns nullopt on success. Any error text it returns fails the test here.
    ASSERT_EQ(SaveSettings(settings_path_, settings), std::nullopt);
  }

  // Recorders 1..5 of families 1, 0, 3, 4, 2, each with its own password.
  void WriteFiveRecorders(int recorderNo = 1) {
    // Recorder n uses Profiles[n-1]. Recorders 6 to 9 keep their default, family-less profiles
    // with no password; the family test names that case "no family".
    TAppSettings s;
    const int families[] = {1, 0, 3, 4, 2};
    for (int i = 0; i < 5; ++i) {
      s.Profiles[static_cast<size_t>(i)].ModelFamily = families[i];
      s.Profiles[static_cast<size_t>(i)].Password = "pass" + std::to_string(i + 1);
    }
    s.RecorderNo = recorderNo;
    WriteSettings(s);
  }

  // Each call hands the window a fresh recorder and points dialogs_ at it. The clock lambda reads
  // clock_ through this pointer, so the window sees the value set just before construction. The
  // new window is built before the assignment destroys any earlier one, which is why tests reset
  // or close first when files matter.
  app::MainWindow& Start(platform::LocalDateTime now = kChristmasEve) {
    auto dialogs = std::make_unique<TRecordingDialogs>();
    dialogs_ = dialogs.get();
    clock_ = now;
    form_ = std::make_unique<app::MainWindow>(
        app::MainWindowEnvironment{settings_path_, channel_path_, std::move(dialogs),
                                   [this] { return clock_; }, window_state_path_});
    return *form_;
  }

  // Closes the window the way the user does, then lets it go.
  void CloseWindow() {
    // close() runs the window's own close handling: saving, questions and possible refusal. The
    // reset then destroys the window whether or not the close was accepted.
    ASSERT_TRUE(form_);
    form_->close();
    form_.reset();
  }

  // Pages are built lazily, so buildAllPages runs first; otherwise controls on unshown pages would
  // not be found. A missing name throws instead of returning null, so a wrong name ends the test
  // with a message rather than a crash. Because of this side effect, the lazy-page test uses its
  // own findChild instead.
  template <typename T>
  T* Child(const char* name) {
    form_->buildAllPages();
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
      throw std::runtime_error(std::string("no control named ") + name);
    }
    return child;
  }

  QAction* Action(const char* name) { return Child<QAction>(name); }

  // The actions are named MnuRD1 to MnuRD9. Triggering one does what a click on that menu item
  // does.
  void SwitchTo(int recorderNo) {
    Action(("MnuRD" + std::to_string(recorderNo)).c_str())->trigger();
  }

  // Hidden tabs stay in the tab widget, which always counts five tabs. Only their visibility tells
  // which pages are offered.
  bool TabOffered(const char* page) {
    auto* tabs = Child<QTabWidget>("PageControl1");
    return tabs->isTabVisible(tabs->indexOf(Child<QWidget>(page)));
  }

  QWidget* CurrentPage() { return Child<QTabWidget>("PageControl1")->currentWidget(); }

  // The status bar's hint panel: empty when `part` is, otherwise showing `part`.
  void ExpectHint(const QString& part) {
    // Tests clear status panel 1 before each action, so a hint left by an earlier row cannot
    // satisfy the next one.
    const QString hint = Child<QLabel>("StatusPanel1")->text();
    if (part.isEmpty()) {
      EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
    } else {
      EXPECT_TRUE(hint.contains(part)) << hint.toStdString();
    }
  }

  // Copies every item, empty texts included. For example, CB_Media's leading blank entry shows up
  // as "".
  static std::vector<QString> Items(const QComboBox* box) {
    std::vector<QString> items;
    for (int i = 0; i < box->count(); ++i) {
      items.push_back(box->itemText(i));
    }
    return items;
  }

  // Only error boxes, in the order shown. Information, confirm and save questions are left out.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : dialogs_->Shown) {
      if (box.Kind == "error") {
        texts.push_back(box.Text);
      }
    }
    return texts;
  }

  // Declared first, so it is destroyed last, after the window and the paths inside it.
  QTemporaryDir folder_;
  std::string settings_path_;
  std::string channel_path_;
  // Empty by default. Only tests that check size and place give the window a file for it.
  std::string window_state_path_;
  std::unique_ptr<app::MainWindow> form_;
  TRecordingDialogs* dialogs_ = nullptr;
  platform::LocalDateTime clock_ = kChristmasEve;
};

// ---------------------------------------------------------------------------
// Fresh start

TEST_F(WindowTest, FreshStartMenusCaptionAndRecorderOne) {
  // There is no settings or channel file in the folder, so everything below is the built-in
  // starting state.
  app::MainWindow& form = Start();
  EXPECT_TRUE(dialogs_->Shown.empty());
  EXPECT_FALSE(form.startupFailed());
  EXPECT_EQ(form.windowTitle(), Q("Kestrune【1台目】"));
  // Without a menu name, each recorder item is captioned with its number, with the number as its
  // accelerator.
  const char* captions[] = {"1台目(&1)", "2台目(&2)", "3台目(&3)", "4台目(&4)", "5台目(&5)",
                            "6台目(&6)", "7台目(&7)", "8台目(&8)", "9台目(&9)"};
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    QAction* item = Action(("MnuRD" + std::to_string(n)).c_str());
    EXPECT_EQ(item->text(), Q(captions[n - 1]));
    EXPECT_TRUE(item->isCheckable());
    // Only recorder 1 is checked at a fresh start.
    EXPECT_EQ(item->isChecked(), n == 1);
  }
  EXPECT_EQ(Child<QMenu>("MnuChg")->title(), Q("機種切替(&C)"));
  EXPECT_EQ(Action("cho1")->text(), Q("CHﾌｧｲﾙ読込(&O)"));
  EXPECT_EQ(Action("chS1")->text(), Q("CHﾌｧｲﾙ保存(&S)"));
  EXPECT_EQ(Action("Exit1")->text(), Q("終了(&X)"));
  EXPECT_EQ(Action("About1")->text(), Q("ﾊﾞｰｼﾞｮﾝ情報(&A)"));
  EXPECT_EQ(form.recorderNo(), 1);
  // A fresh profile has no model family, shown as -1, and no reservation password.
  EXPECT_EQ(form.modelFamily(), -1);
  EXPECT_EQ(form.reservationPassword(), "");
}

TEST_F(WindowTest, FreshStartOffersTheSecondTabWithItsLists) {
  Start();
  auto* tabs = Child<QTabWidget>("PageControl1");
  // Five tabs, including the hidden Tbs1. Both reservation tabs carry the same caption, and only
  // the one that suits the family is offered.
  ASSERT_EQ(tabs->count(), 5);
  const char* tabTexts[] = {"予約設定", "予約設定", "メール設定", "ﾊﾟｽﾜｰﾄﾞ設定",
                            "ON TV JAPAN 設定"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tabs->tabText(i), Q(tabTexts[i])) << i;
  }
  EXPECT_FALSE(TabOffered("Tbs1"));
  EXPECT_TRUE(TabOffered("Tbs2"));
  EXPECT_EQ(CurrentPage(), Child<QWidget>("Tbs2"));

  EXPECT_THAT(Items(Child<QComboBox>("CB_Media")), ElementsAre("", "HDD", "DVD"));
  const auto rates = Items(Child<QComboBox>("CBrate2"));
  // 38 rates for families without the 1.0 rate, from 1.4 to 9.2. The families that have it add
  // "1.0" in front, giving 39.
  ASSERT_EQ(rates.size(), 38u);
  EXPECT_EQ(rates.front(), "1.4");
  EXPECT_EQ(rates[1], "2.0");
  EXPECT_EQ(rates[2], "2.2");
  EXPECT_EQ(rates.back(), "9.2");
  // No rate is preselected, so a manual-rate reservation needs the user's pick.
  EXPECT_EQ(Child<QComboBox>("CBrate2")->currentIndex(), -1);
  EXPECT_EQ(Items(Child<QComboBox>("CBrate")), rates);

  // At a fresh start, the controls that belong to other modes or families are hidden.
  for (const char* hidden : {"RB_A1", "RB_A2", "Lbl_W", "CB_W", "Panel1", "Panel2", "Panel3",
                             "Panel4", "Panel5", "CBrate", "CBrate2", "Memo1"}) {
    EXPECT_TRUE(Child<QWidget>(hidden)->isHidden()) << hidden;
  }
  for (const char* checked : {"RB_GCODE", "RB_SP", "RB_DD1", "RB_GCODE2", "RB_M1"}) {
    EXPECT_TRUE(Child<QRadioButton>(checked)->isChecked()) << checked;
  }
  for (const char* unchecked : {"RB_LP2", "RB_SP2", "RB_MN2", "RB_A1", "RB_A2"}) {
    EXPECT_FALSE(Child<QRadioButton>(unchecked)->isChecked()) << unchecked;
  }
  // The G-code boxes take 8 characters and the title boxes 32, on both reservation tabs.
  EXPECT_EQ(Child<QLineEdit>("EdtGCODE")->maxLength(), 8);
  EXPECT_EQ(Child<QLineEdit>("EdtGCODE2")->maxLength(), 8);
  EXPECT_EQ(Child<QLineEdit>("EdtTitle")->maxLength(), 32);
  EXPECT_EQ(Child<QLineEdit>("EdtTitle2")->maxLength(), 32);
  EXPECT_EQ(Child<QDateEdit>("DateTimePicker1")->displayFormat(), "yyyy/MM/dd");
  EXPECT_EQ(Child<QDateEdit>("DateTimePicker2")->displayFormat(), "yyyy/MM/dd");
  EXPECT_EQ(Child<QPushButton>("BtnClip2")->text(), Q("予約ｺﾏﾝﾄﾞをｸﾘｯﾌﾟﾎﾞｰﾄﾞへ"));
  EXPECT_EQ(Child<QLineEdit>("Edit2")->echoMode(), QLineEdit::Password);
}

TEST_F(WindowTest, MailPageNoteAndTooltips) {
  Start();
  EXPECT_EQ(Child<QLabel>("LblNote")->text(),
            Q("↑↑↑↑↑↑↑↑↑普通のメーラーの設定と同じです↑↑↑↑↑↑↑↑↑↑↑"));
  EXPECT_EQ(Child<QCheckBox>("CheckBox1")->toolTip(), Q("送信にPOP認証が必要な場合チェックします"));
  EXPECT_EQ(Child<QLineEdit>("EditFrom")->toolTip(), Q("基本的にアドレスのみを入力します"));
  EXPECT_TRUE(
      Child<QLineEdit>("JPName")->toolTip().startsWith(Q("基本的に日本語の名前のみを入力します")));
  // The To and CC tooltips have two lines. The first is an example with an angle bracket and a
  // comma; the second is the note about several addresses.
  for (const char* box : {"EditTo", "EditCC"}) {
    const QStringList lines = Child<QLineEdit>(box)->toolTip().split('\n');
    ASSERT_EQ(lines.size(), 2) << box;
    EXPECT_TRUE(lines[0].contains('<') && lines[0].contains(','));
    EXPECT_EQ(lines[1], Q("等の様に日本語を含む複数アドレス可。"));
  }
}

TEST_F(WindowTest, FreshChannelPageHasBuiltInChannelsAndFixedHeader) {
  Start();
  auto* grid = Child<QTableWidget>("SrgONTV");
  // 75 built-in channels, each with channel, name and code columns.
  ASSERT_EQ(grid->rowCount(), 75);
  ASSERT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "CH");
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), Q("CH名"));
  EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), Q("ﾁｬﾝﾈﾙｺｰﾄﾞ"));
  // The fixed sizes are 64 and 96 pixels wide, with 16-pixel rows.
  EXPECT_EQ(grid->columnWidth(0), 64);
  EXPECT_EQ(grid->columnWidth(1), 96);
  EXPECT_EQ(grid->columnWidth(2), 96);
  EXPECT_EQ(grid->rowHeight(0), 16);
  EXPECT_EQ(grid->item(0, 0)->text(), "1");
  EXPECT_EQ(grid->item(64, 0)->text(), "BS1");
  // The last built-in channel keeps its trailing blank and has an empty name.
  EXPECT_EQ(grid->item(74, 0)->text(), "L3 ");
  EXPECT_EQ(grid->item(74, 1)->text(), "");
  for (const char* name : {"CB_CH", "CB_CH2"}) {
    auto* list = Child<QComboBox>(name);
    ASSERT_EQ(list->count(), 75) << name;
    // Both reservation lists are built from the same 75 rows, and neither has a channel selected.
    EXPECT_EQ(list->itemText(74), "L3 ");
    EXPECT_EQ(list->currentIndex(), -1) << name;
  }
}

// ---------------------------------------------------------------------------
// Recorder profiles

struct FamilyRow {
  // Used only by the SCOPED_TRACE, to name the failing row.
  const char* name;
  int recorder;  // of WriteFiveRecorders
  bool classicTab;
  bool rateOnePointZero;  // "1.0" heads CBrate2, A1/A2 shown
  bool abSide;            // "AB面" in CB_Media
  bool wRecording;        // Ｗ録 shown
};

TEST_F(WindowTest, EachModelFamilyOffersItsTabAndLists) {
  WriteFiveRecorders();
  Start();
  // Recorders 1 to 5 were written with families 1, 0, 3, 4 and 2. Recorder 6 has none. Only family
  // 0 gets the classic tab; families 3 and 4 get the 1.0 rate; families 1 and 2 get the AB side;
  // family 4 alone gets Ｗ録.
  const FamilyRow rows[] = {
      {"family 1", 1, false, false, true, false}, {"family 0", 2, true, false, false, false},
      {"family 3", 3, false, true, false, false}, {"family 4", 4, false, true, false, true},
      {"family 2", 5, false, false, true, false}, {"no family", 6, false, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows switch one after another in the same window. Each row also proves that the previous
    // family's extras are taken away again.
    SwitchTo(row.recorder);
    EXPECT_EQ(form_->recorderNo(), row.recorder);
    EXPECT_EQ(TabOffered("Tbs1"), row.classicTab);
    EXPECT_EQ(TabOffered("Tbs2"), !row.classicTab);
    EXPECT_EQ(CurrentPage(), Child<QWidget>(row.classicTab ? "Tbs1" : "Tbs2"));
    const auto rates = Items(Child<QComboBox>("CBrate2"));
    EXPECT_EQ(rates.size(), row.rateOnePointZero ? 39u : 38u);
    EXPECT_EQ(rates.front(), row.rateOnePointZero ? "1.0" : "1.4");
    EXPECT_EQ(Child<QRadioButton>("RB_A1")->isHidden(), !row.rateOnePointZero);
    EXPECT_EQ(Child<QRadioButton>("RB_A2")->isHidden(), !row.rateOnePointZero);
    const auto media = Items(Child<QComboBox>("CB_Media"));
    EXPECT_EQ(media.size(), row.abSide ? 4u : 3u);
    EXPECT_EQ(media.back(), row.abSide ? Q("AB面") : Q("DVD"));
    EXPECT_EQ(Child<QLabel>("Lbl_W")->isHidden(), !row.wRecording);
    EXPECT_EQ(Child<QComboBox>("CB_W")->isHidden(), !row.wRecording);
    // Only recorders 1 to 5 were given passwords. Recorder 6's is empty.
    EXPECT_EQ(form_->reservationPassword(),
              row.recorder <= 5 ? "pass" + std::to_string(row.recorder) : "");
    EXPECT_EQ(form_->windowTitle(), Q("Kestrune【") + QString::number(row.recorder) + Q("台目】"));
  }
}

// Recorder 1 (family 1) starts on Tbs2. The switch to family 0 must move the current page to Tbs1
// and then back.
TEST_F(WindowTest, SwitchingBetweenClassicAndExtendedFamiliesMovesTheShownTab) {
  WriteFiveRecorders();
  Start();
  ASSERT_EQ(CurrentPage(), Child<QWidget>("Tbs2"));
  SwitchTo(2);  // family 0
  EXPECT_EQ(CurrentPage(), Child<QWidget>("Tbs1"));
  EXPECT_FALSE(TabOffered("Tbs2"));
  // The menu items act as a single choice: checking recorder 2 unchecks recorder 1.
  EXPECT_TRUE(Action("MnuRD2")->isChecked());
  EXPECT_FALSE(Action("MnuRD1")->isChecked());
  SwitchTo(3);  // family 3
  EXPECT_EQ(CurrentPage(), Child<QWidget>("Tbs2"));
  EXPECT_FALSE(TabOffered("Tbs1"));
  EXPECT_EQ(Child<QComboBox>("CBrate2")->itemText(0), "1.0");
  EXPECT_FALSE(Child<QRadioButton>("RB_A1")->isHidden());
}

// The current page follows the family only when it is a reservation tab. Here the mail tab stays
// current, and only which reservation tab is offered changes.
TEST_F(WindowTest, SwitchingWhileTheMailTabIsShownKeepsThatTab) {
  WriteFiveRecorders();
  Start();
  auto* tabs = Child<QTabWidget>("PageControl1");
  tabs->setCurrentWidget(Child<QWidget>("TbsMail"));
  SwitchTo(2);  // family 0
  EXPECT_EQ(CurrentPage(), Child<QWidget>("TbsMail"));
  EXPECT_TRUE(TabOffered("Tbs1"));
  EXPECT_FALSE(TabOffered("Tbs2"));
}

TEST_F(WindowTest, ManualModePanelsFollowTheFamily) {
  WriteFiveRecorders();
  Start();
  struct Row {
    const char* name;
    int recorder;
    bool panel5;
    bool wRecording;
  } const rows[] = {
      {"family 1: no second option row", 1, false, false},
      {"family 2: second row without Ｗ録", 5, true, false},
      {"family 3: second row without Ｗ録", 3, true, false},
      {"family 4: second row with Ｗ録", 4, true, true},
  };
  // Manual mode is chosen once before the loop. It stays chosen across the switches, so each row
  // only shows how the family changes the manual panels.
  Child<QRadioButton>("RB_ETC2")->click();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SwitchTo(row.recorder);
    EXPECT_FALSE(Child<QWidget>("Panel3")->isHidden());
    EXPECT_EQ(Child<QWidget>("Panel5")->isHidden(), !row.panel5);
    EXPECT_EQ(Child<QComboBox>("CB_W")->isHidden(), !row.wRecording);
  }
}

TEST_F(WindowTest, ProfileEditsTakeEffectOnlyWhenApplied) {
  WriteFiveRecorders();
  Start();
  // The profile boxes hold edits without using them. Titles, menu captions, password and tab all
  // keep the applied values until BtnSetMenu.
  Child<QLineEdit>("EdtMenuN1")->setText(Q("居間"));
  Child<QLineEdit>("EdtMenuN2")->setText(Q("寝室"));
  Child<QLineEdit>("EdtPass1")->setText("newpass");
  // The family list's index is the family number, so index 0 makes recorder 1 classic once
  // applied.
  Child<QComboBox>("CmbKisyu1")->setCurrentIndex(0);
  EXPECT_EQ(Action("MnuRD1")->text(), Q("1台目(&1)"));
  EXPECT_EQ(Action("MnuRD2")->text(), Q("2台目(&2)"));
  EXPECT_EQ(form_->windowTitle(), Q("Kestrune【1台目】"));
  EXPECT_EQ(form_->reservationPassword(), "pass1");
  EXPECT_TRUE(TabOffered("Tbs2"));

  Child<QPushButton>("BtnSetMenu")->click();
  EXPECT_EQ(Action("MnuRD1")->text(), Q("居間(&1)"));
  EXPECT_EQ(Action("MnuRD2")->text(), Q("寝室(&2)"));
  EXPECT_EQ(form_->windowTitle(), Q("Kestrune【居間】"));
  EXPECT_EQ(form_->reservationPassword(), "newpass");
  EXPECT_TRUE(TabOffered("Tbs1"));

  // A recorder switch applies edits as well.
  Child<QLineEdit>("EdtMenuN3")->setText(Q("書斎"));
  // The edit to recorder 3's name was never applied with BtnSetMenu. The switch itself applies it
  // before the caption is shown.
  SwitchTo(3);
  EXPECT_EQ(Action("MnuRD3")->text(), Q("書斎(&3)"));
  EXPECT_EQ(form_->windowTitle(), Q("Kestrune【書斎】"));
}

// ---------------------------------------------------------------------------
// Option buttons

TEST_F(WindowTest, ClassicModeButtonsShowTheirControls) {
  // Recorder 2 is family 0, so the classic tab is the one offered.
  WriteFiveRecorders(2);
  Start();
  struct Row {
    const char* button;
    bool gcode, panel, title, rate;
  } const rows[] = {
      {"RB_ETC", false, true, false, true},
      {"RB_ONTV", false, true, true, false},
      {"RB_GCODE", true, false, true, true},
      {"RB_ETC", false, true, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    Child<QRadioButton>(row.button)->click();
    EXPECT_EQ(Child<QWidget>("EdtGCODE")->isHidden(), !row.gcode);
    EXPECT_EQ(Child<QWidget>("Panel1")->isHidden(), !row.panel);
    EXPECT_EQ(Child<QWidget>("EdtTitle")->isHidden(), !row.title);
    EXPECT_EQ(Child<QWidget>("LblTitle")->isHidden(), !row.title);
    EXPECT_EQ(Child<QWidget>("GBrate")->isHidden(), !row.rate);
    EXPECT_EQ(Child<QWidget>("GBsound")->isHidden(), !row.rate);
  }
}

TEST_F(WindowTest, ExtendedModeButtonsShowTheirControls) {
  // Recorder 4 is family 4, the one with A1/A2 and Ｗ録.
  WriteFiveRecorders(4);
  Start();
  struct Row {
    const char* button;
    bool gcode, manualPanels, listPanel;
  } const rows[] = {
      {"RB_NAVI", false, false, true},
      {"RB_ETC2", false, true, false},
      {"RB_GCODE2", true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    Child<QRadioButton>(row.button)->click();
    EXPECT_EQ(Child<QWidget>("EdtGCODE2")->isHidden(), !row.gcode);
    for (const char* panel : {"Panel2", "Panel3", "Panel5"}) {
      EXPECT_EQ(Child<QWidget>(panel)->isHidden(), !row.manualPanels) << panel;
    }
    EXPECT_EQ(Child<QWidget>("Panel4")->isHidden(), !row.listPanel);
    // The rate and sound groups are hidden exactly when the list-query panel is shown.
    EXPECT_EQ(Child<QWidget>("GBrate2")->isHidden(), row.listPanel);
    EXPECT_EQ(Child<QWidget>("GBsound2")->isHidden(), row.listPanel);
    EXPECT_FALSE(Child<QWidget>("EdtTitle2")->isHidden());
  }
}

TEST_F(WindowTest, RateListsShowOnlyForManualRate) {
  // Family 4 shows A1 and A2, so every rate button in the rows can be clicked.
  WriteFiveRecorders(4);
  Start();
  struct Row {
    const char* button;
    const char* list;
    bool shown;
  } const rows[] = {
      {"RB_MN", "CBrate", true},    {"RB_LP", "CBrate", false},  {"RB_MN", "CBrate", true},
      {"RB_SP", "CBrate", false},   {"RB_MN2", "CBrate2", true}, {"RB_A1", "CBrate2", false},
      {"RB_MN2", "CBrate2", true},  {"RB_A2", "CBrate2", false}, {"RB_MN2", "CBrate2", true},
      {"RB_LP2", "CBrate2", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    Child<QRadioButton>(row.button)->click();
    EXPECT_EQ(Child<QWidget>(row.list)->isHidden(), !row.shown);
  }
}

// ---------------------------------------------------------------------------
// Clock

TEST_F(WindowTest, DateAndTimeListsStartAtTheCurrentTime) {
  // Seconds and milliseconds are dropped rather than rounded: 09:05:30 shows "05", and
  // 23:59:59.999 stays at 23 and 59.
  struct Row {
    const char* name;
    platform::LocalDateTime now;
    const char* hour;
    const char* minute;
  } const rows[] = {
      {"09:05", {2026, 12, 24, 9, 5, 30, 0}, "09", "05"},
      {"midnight", {2027, 1, 1, 0, 0, 0, 0}, "00", "00"},
      {"23:59", {2026, 2, 28, 23, 59, 59, 999}, "23", "59"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs its own window, because the lists take the time only at construction.
    Start(row.now);
    for (const char* hour : {"CB_SH", "CB_EH", "CB_SH2", "CB_EH2"}) {
      EXPECT_EQ(Child<QComboBox>(hour)->currentText(), row.hour) << hour;
    }
    for (const char* minute : {"CB_SM", "CB_EM", "CB_SM2", "CB_EM2"}) {
      EXPECT_EQ(Child<QComboBox>(minute)->currentText(), row.minute) << minute;
    }
    const QDate today(row.now.Year, row.now.Month, row.now.Day);
    EXPECT_EQ(Child<QDateEdit>("DateTimePicker1")->date(), today);
    EXPECT_EQ(Child<QDateEdit>("DateTimePicker2")->date(), today);
    // Destroyed before the next row's Start, so the two windows never exist together.
    form_.reset();
  }
}

// ---------------------------------------------------------------------------
// Clipboard

class ClipboardTest : public WindowTest {};

TEST_F(ClipboardTest, ValidReservationsPutTheExactCommandOnTheClipboard) {
  // Three channel lines. Index 0 has a name and the code 0401, index 1 is channel 4 with an empty
  // quoted name and the code 0400, and the last has no code at all.
  WriteBytes(channel_path_, "101,\x82\x61\x82\x72\x82\x50,0401\r\n4,\"\",0400\r\nL3 ,\"\"\r\n");
  WriteFiveRecorders();
  Start();
  struct Row {
    const char* name;
    int recorder;
    std::function<void()> fill;
    const char* button;
    // The exact command text. The window composes it in CP932, and the clipboard holds it
    // converted with ToUi.
    std::string command;
  } const rows[] = {
      {"classic G-code, SP and DD1", 2,
       [&] {
         Child<QRadioButton>("RB_GCODE")->click();
         Child<QLineEdit>("EdtGCODE")->setText("12345678");
       },
       "BtnClip1", "open pass2 G12345678 S A"},
      {"classic manual, manual rate 4.6, LPCM", 2,
       [&] {
         Child<QRadioButton>("RB_ETC")->click();
         Child<QComboBox>("CB_CH")->setCurrentIndex(1);  // "4:"
         Child<QDateEdit>("DateTimePicker1")->setDate(QDate(2026, 12, 25));
         // The hour and minute lists start at 00, so an index equals its value. Hour 21 with
         // minute 0 gives 2100, and hour 22 with minute 54 gives 2254.
         Child<QComboBox>("CB_SH")->setCurrentIndex(21);
         Child<QComboBox>("CB_SM")->setCurrentIndex(0);
         Child<QComboBox>("CB_EH")->setCurrentIndex(22);
         Child<QComboBox>("CB_EM")->setCurrentIndex(54);
         Child<QRadioButton>("RB_MN")->click();
         Child<QComboBox>("CBrate")->setCurrentIndex(Child<QComboBox>("CBrate")->findText("4.6"));
         Child<QRadioButton>("RB_LPCM")->click();
       },
       "BtnClip1", "open pass2 20261225 2100 2254 4 M46 C"},
      {"classic ON TV looks the code up in the table", 2,
       [&] {
         Child<QRadioButton>("RB_ONTV")->click();
         Child<QDateEdit>("DateTimePicker1")->setDate(QDate(2026, 12, 25));
         Child<QComboBox>("CB_SH")->setCurrentIndex(21);
         Child<QComboBox>("CB_SM")->setCurrentIndex(0);
         Child<QComboBox>("CB_EH")->setCurrentIndex(22);
         Child<QComboBox>("CB_EM")->setCurrentIndex(54);
         // Channel 101's code 0401 comes from the table row. The date follows the times as month
         // and day, and the title goes on a second line after CR LF.
         Child<QComboBox>("CB_CH")->setCurrentIndex(0);  // "101:ＢＳ１"
         Child<QLineEdit>("EdtTitle")->setText(Q("ニュース"));
       },
       "BtnClip1",
       "open pass2 tv SC0401 2100 2254 1225\r\n\x83\x6A\x83\x85\x81\x5B\x83\x58"},  // ニュース
      {"extended G-code with title, audio M1 only", 1,
       [&] {
         Child<QRadioButton>("RB_GCODE2")->click();
         Child<QLineEdit>("EdtGCODE2")->setText("12345678");
         Child<QLineEdit>("EdtTitle2")->setText(Q("ニュース"));
       },
       "BtnClip2", "open pass1 prog add G12345678 A1\r\n\x83\x6A\x83\x85\x81\x5B\x83\x58"},
      {"extended list query", 3,
       [&] {
         Child<QRadioButton>("RB_NAVI")->click();
         Child<QCheckBox>("ChbLine")->setChecked(true);
         // ChbLine adds "l", and count index 3 adds "e3".
         Child<QComboBox>("CmbCnt")->setCurrentIndex(3);
       },
       "BtnClip2", "open pass3 prog list l e3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The window lives across rows. Each row picks its mode itself, since the previous row's mode
    // stays selected.
    SwitchTo(row.recorder);
    row.fill();
    Child<QPushButton>(row.button)->click();
    // A valid reservation shows no box of any kind.
    EXPECT_TRUE(dialogs_->Shown.empty());
    EXPECT_EQ(form_->commandText(), row.command);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), app::ToUi(row.command));
    dialogs_->Shown.clear();
  }
}

TEST_F(ClipboardTest, InvalidReservationShowsTheMessageAndLeavesTheClipboard) {
  WriteFiveRecorders();
  Start();
  // Shown and made active so that focusWidget reports where a failed check moved the focus.
  form_->show();
  QApplication::setActiveWindow(form_.get());
  struct Row {
    const char* name;
    int recorder;
    std::function<void()> fill;
    const char* button;
    std::string message;
    // When set, names the control that must hold the focus after the error.
    const char* focus;  // nullptr: no focus move asked
  } const rows[] = {
      {"classic without G-code", 2, [&] { Child<QLineEdit>("EdtGCODE")->clear(); }, "BtnClip1",
       "Ｇコードを入力してください。"_sj, "EdtGCODE"},
      {"classic manual without channel", 2,
       [&] {
         Child<QRadioButton>("RB_ETC")->click();
         Child<QComboBox>("CB_CH")->setCurrentIndex(-1);
       },
       "BtnClip1", "チャンネルを指定してください。"_sj, "CB_CH"},
      {"extended G-code without title", 1,
       [&] {
         Child<QLineEdit>("EdtGCODE2")->setText("123");
         Child<QLineEdit>("EdtTitle2")->setText("   ");
       },
       "BtnClip2", "予約タイトルを入力して下さい。"_sj, "EdtTitle2"},
      {"extended manual with start equal to end (as at start-up)", 1,
       [&] {
         Child<QRadioButton>("RB_ETC2")->click();
         Child<QComboBox>("CB_CH2")->setCurrentIndex(0);
         Child<QLineEdit>("EdtTitle2")->setText("x");
       },
       "BtnClip2", "録画時間が９時間を超えています。"_sj, "CB_SH2"},
      {"A1 left over after a switch to a family without it", 3,
       [&] {
         Child<QRadioButton>("RB_GCODE2")->click();
         Child<QLineEdit>("EdtGCODE2")->setText("123");
         Child<QLineEdit>("EdtTitle2")->setText("x");
         Child<QRadioButton>("RB_A1")->click();
         SwitchTo(1);
       },
       "BtnClip2", "録画レートを選択して下さい。"_sj, nullptr},
      {"recorder without password", 6,
       [&] {
         Child<QRadioButton>("RB_SP2")->click();
         Child<QLineEdit>("EdtGCODE2")->setText("123");
         Child<QLineEdit>("EdtTitle2")->setText("x");
       },
       "BtnClip2", "メール予約パスワードが設定されていません。"_sj, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before each row, so an unchanged clipboard proves that the failed compose wrote nothing.
    QGuiApplication::clipboard()->setText("before");
    SwitchTo(row.recorder);
    row.fill();
    // The focus starts on an unrelated button, so a move to the named control can be observed.
    Child<QPushButton>("ButtonSend")->setFocus();
    Child<QPushButton>(row.button)->click();
    ASSERT_EQ(dialogs_->Shown.size(), 1u);
    EXPECT_EQ(dialogs_->Shown[0].Kind, "error");
    EXPECT_EQ(dialogs_->Shown[0].Text, row.message);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // A failed compose also leaves no command text behind.
    EXPECT_EQ(form_->commandText(), "");
    if (row.focus != nullptr) {
      EXPECT_EQ(QApplication::focusWidget(), Child<QWidget>(row.focus));
    }
    dialogs_->Shown.clear();
  }
}

// Recorder 2 runs in classic G-code mode. Until BtnSetMenu applies it, the edited password box is
// ignored, and the command keeps "pass2".
TEST_F(ClipboardTest, ComposingUsesTheAppliedPasswordNotTheEditedBox) {
  WriteFiveRecorders(2);
  Start();
  Child<QLineEdit>("EdtGCODE")->setText("1");
  Child<QLineEdit>("EdtPass2")->setText("edited");
  Child<QPushButton>("BtnClip1")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "open pass2 G1 S A");
  Child<QPushButton>("BtnSetMenu")->click();
  Child<QPushButton>("BtnClip1")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "open edited G1 S A");
}

// Built-in channel "1" gets the code typed into its row. The end hour index 10 with the clock's
// minute 05 gives 1005, against a start of 0905.
TEST_F(ClipboardTest, Memo1LinesDropOnlyTheEmptyLineAfterAFinalBreak) {
  WriteFiveRecorders(2);
  Start();
  Child<QRadioButton>("RB_ONTV")->click();
  Child<QComboBox>("CB_CH")->setCurrentIndex(0);  // "1"
  // The lookup reads the grid as it stands, unsaved edits included.
  Child<QTableWidget>("SrgONTV")->item(0, 2)->setText("0101");
  Child<QComboBox>("CB_EH")->setCurrentIndex(10);
  Child<QPushButton>("BtnClip1")->click();
  ASSERT_TRUE(dialogs_->Shown.empty());
  // The title is empty, yet the text ends in CR LF. The line list drops only that final empty
  // line.
  EXPECT_EQ(form_->commandText(), "open pass2 tv SC0101 0905 1005 1224\r\n");
  EXPECT_THAT(form_->commandLines(), ElementsAre("open pass2 tv SC0101 0905 1005 1224"));
}

// ---------------------------------------------------------------------------
// Channel page against real files

// Closing with unsaved edits in the channel grid asks: save, discard or stay.
struct UnsavedEditsCase {
  // Doubles as the generated test name, via the name lambda in the instantiation.
  const char* name;
  TDialogs::TSaveAnswer answer;
  // Whether close() is expected to accept the event.
  bool closes;
  // Whether the channel file should hold 9999 afterwards.
  bool fileHasEdit;
};

class UnsavedChannelEditsTest : public WindowTest,
                                public ::testing::WithParamInterface<UnsavedEditsCase> {};

TEST_P(UnsavedChannelEditsTest, ClosingAsksAndDoesWhatWasAnswered) {
  const UnsavedEditsCase& row = GetParam();
  WriteBytes(channel_path_, "101,BS1,0401\r\n");
  Start();
  form_->show();
  Child<QTableWidget>("SrgONTV")->item(0, 2)->setText("9999");
  // The only queued answer. A second save question would fall back to Discard.
  dialogs_->SaveAnswers.push_back(row.answer);

  // close() returns whether the close event was accepted, so "stay" gives false.
  EXPECT_EQ(form_->close(), row.closes);

  ASSERT_FALSE(dialogs_->Shown.empty());
  EXPECT_EQ(dialogs_->Shown.front().Kind, "asksave");
  EXPECT_EQ(dialogs_->Shown.front().Text, "ON TV JAPAN 設定の変更を保存しますか？"_sj);
  EXPECT_EQ(ReadBytes(channel_path_), row.fileHasEdit ? "101,BS1,9999\r\n" : "101,BS1,0401\r\n");
  // Staying saves nothing, the settings file included; closing saves the settings.
  EXPECT_EQ(QFileInfo::exists(QString::fromStdString(settings_path_)), row.closes);
  EXPECT_EQ(form_->isVisible(), !row.closes);
}

// The third lambda turns each case's name into the test's name, as in
// Answers/UnsavedChannelEditsTest.ClosingAsksAndDoesWhatWasAnswered/Save.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnsavedChannelEditsTest,
    ::testing::Values(UnsavedEditsCase{"Save", TDialogs::TSaveAnswer::Save, true, true},
                      UnsavedEditsCase{"Discard", TDialogs::TSaveAnswer::Discard, true, false},
                      UnsavedEditsCase{"Stay", TDialogs::TSaveAnswer::Cancel, false, false}),
    [](const ::testing::TestParamInfo<UnsavedEditsCase>& info) { return info.param.name; });

// "保存" and "読込" take the grid as saved: closing then asks nothing.
TEST_F(WindowTest, SavingOrLoadingTheTableClearsTheUnsavedMark) {
  // Each pass starts a new window on a freshly written file. The load pass rereads 0401 over the
  // 7777 edit, while the save pass writes the edit.
  for (const char* button : {"BtnSave", "BtnLoad"}) {
    SCOPED_TRACE(button);
    WriteBytes(channel_path_, "101,BS1,0401\r\n");
    Start();
    Child<QTableWidget>("SrgONTV")->item(0, 2)->setText("7777");
    Child<QPushButton>(button)->click();
    // After either button no unsaved mark is left, so no save question appears. AskSave would
    // otherwise have been recorded.
    EXPECT_TRUE(form_->close());
    for (const TShownBox& box : dialogs_->Shown) {
      EXPECT_NE(box.Kind, "asksave");
    }
    form_.reset();
    EXPECT_EQ(ReadBytes(channel_path_),
              std::string(button) == "BtnSave" ? "101,BS1,7777\r\n" : "101,BS1,0401\r\n");
  }
}

TEST_F(WindowTest, ChannelFileFillsTableAndBothLists) {
  // 101,ＢＳ１,0401 / 5 / L3 ,"" / a line of four fields / 4,"",0400
  WriteBytes(channel_path_,
             "101,\x82\x61\x82\x72\x82\x50,0401\r\n5\nL3 ,\"\"\ra,b,c,d\r\n4,\"\",0400");
  Start();
  EXPECT_TRUE(dialogs_->Shown.empty());
  // A line without a name field lists as the channel alone ("5"), while an empty quoted name lists
  // with a colon ("L3:"). The unquoted trailing blank of "L3 " is dropped. The four-field line
  // gets a grid row but no list entry.
  const std::vector<QString> entries{Q("101:ＢＳ１"), "5", "L3:", "4:"};
  EXPECT_EQ(Items(Child<QComboBox>("CB_CH")), entries);
  EXPECT_EQ(Items(Child<QComboBox>("CB_CH2")), entries);
  auto* grid = Child<QTableWidget>("SrgONTV");
  ASSERT_EQ(grid->rowCount(), 5);
  EXPECT_EQ(grid->item(0, 1)->text(), Q("ＢＳ１"));
  EXPECT_EQ(grid->item(0, 2)->text(), "0401");
  EXPECT_EQ(grid->item(2, 0)->text(), "L3");
  EXPECT_EQ(grid->item(4, 2)->text(), "0400");
}

TEST_F(WindowTest, SaveButtonWritesTheGridAndReloadsTheLists) {
  WriteBytes(channel_path_, "1,NHK\r\n2\r\n");
  Start();
  auto* grid = Child<QTableWidget>("SrgONTV");
  // Row 1 keeps its two fields and row 2 gains three. The saved file writes each row with as many
  // fields as it holds.
  grid->item(1, 1)->setText(Q("教育"));
  grid->item(1, 2)->setText("0200");
  Child<QComboBox>("CB_CH")->setCurrentIndex(0);
  Child<QPushButton>("BtnSave")->click();
  EXPECT_TRUE(dialogs_->Shown.empty());
  EXPECT_EQ(ReadBytes(channel_path_), "1,NHK\r\n2,\x8B\xB3\x88\xE7,0200\r\n");  // 教育
  // The status text confirms the save, and the page moves to the channel tab.
  EXPECT_EQ(form_->statusText(0), "保存完了"_sj);
  EXPECT_EQ(CurrentPage(), Child<QWidget>("TbsONTV"));
  EXPECT_THAT(Items(Child<QComboBox>("CB_CH")), ElementsAre("1:NHK", Q("2:教育")));
  // The lists are rebuilt from the saved file, which clears the earlier selection.
  EXPECT_EQ(Child<QComboBox>("CB_CH")->currentIndex(), -1);
}

TEST_F(WindowTest, LoadCommandsReadTheFileAgain) {
  WriteBytes(channel_path_, "1\r\n");
  Start();
  for (const char* command : {"button", "menu"}) {
    SCOPED_TRACE(command);
    // Index 2 is the mail tab. Each load must bring the channel page forward from there.
    Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
    // The file changes between the two loads, so each one proves that it rereads the file.
    WriteBytes(channel_path_, std::string("7,") + command + "\r\n8\r\n9\r\n");
    if (std::string(command) == "button") {
      Child<QPushButton>("BtnLoad")->click();
    } else {
      Action("cho1")->trigger();
    }
    EXPECT_EQ(CurrentPage(), Child<QWidget>("TbsONTV"));
    EXPECT_EQ(Child<QTableWidget>("SrgONTV")->rowCount(), 3);
    EXPECT_THAT(Items(Child<QComboBox>("CB_CH2")), ElementsAre(QString("7:") + command, "8", "9"));
  }
}

TEST_F(WindowTest, SaveMenuWritesThenLoads) {
  // No channel file exists, so the grid holds the 75 built-in rows.
  Start();
  Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("NHK");
  Action("chS1")->trigger();
  const std::string bytes = ReadBytes(channel_path_);
  // A row with an empty name is written with an empty quoted name.
  EXPECT_THAT(bytes, ::testing::StartsWith("1,NHK\r\n2,\"\"\r\n"));
  // The built-in "L3 " keeps its blank only when quoted.
  EXPECT_THAT(bytes, ::testing::EndsWith("L2,\"\"\r\n\"L3 \",\"\"\r\n"));
  // Rows without a name read back as "channel:" entries.
  EXPECT_EQ(Child<QComboBox>("CB_CH")->itemText(0), "1:NHK");
  EXPECT_EQ(Child<QComboBox>("CB_CH")->itemText(1), "2:");
}

TEST_F(WindowTest, ChannelFileThatCannotBeWrittenKeepsTableAndLists) {
  // A file in a folder that does not exist cannot be created.
  channel_path_ = QDir(folder_.path()).filePath("missing/kestrune.ch").toStdString();
  Start();
  Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("NHK");
  Child<QPushButton>("BtnSave")->click();
  ASSERT_EQ(dialogs_->Shown.size(), 1u);
  EXPECT_EQ(dialogs_->Shown[0].Kind, "error");
  EXPECT_THAT(dialogs_->Shown[0].Text, HasSubstr(" を作成できません"_sj));
  EXPECT_NE(form_->statusText(0), "保存完了"_sj);
  // A failed save rebuilds nothing. The list keeps the built-in "1", and the grid keeps the
  // unsaved edit.
  EXPECT_EQ(Child<QComboBox>("CB_CH")->itemText(0), "1");
  EXPECT_EQ(Child<QTableWidget>("SrgONTV")->item(0, 1)->text(), "NHK");
}

TEST_F(WindowTest, ChannelFileThatCannotBeReadIsReportedAndTheWindowOpens) {
  // A folder at the channel path makes reading fail while the settings file stays readable.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(channel_path_)));  // a folder, not a file
  app::MainWindow& form = Start();
  EXPECT_FALSE(form.startupFailed());
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_THAT(ErrorTexts()[0], HasSubstr(" は開けません"_sj));
  // After the error, the built-in 75 channels fill the grid and the lists.
  EXPECT_EQ(Child<QComboBox>("CB_CH")->count(), 75);
  EXPECT_EQ(Child<QTableWidget>("SrgONTV")->rowCount(), 75);
}

TEST_F(WindowTest, CloseWritesTheChannelFileOnlyWhenNoneExists) {
  Start();
  // No channel file exists yet, so the close writes the whole grid.
  Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("NHK");
  CloseWindow();
  const std::string first = ReadBytes(channel_path_);
  EXPECT_THAT(first, ::testing::StartsWith("1,NHK\r\n2,\"\"\r\n3,\"\"\r\n"));
  // 75 rows, each ending in a line break.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 75);

  Start();
  // The file now exists, and the default save answer is Discard, so this edit never reaches it.
  Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("changed");
  CloseWindow();
  EXPECT_EQ(ReadBytes(channel_path_), first);
}

// ---------------------------------------------------------------------------
// Settings at close and at the next start

// A page is built when it is first shown. Until then it holds what was loaded, and a
// close writes that back byte for byte; once shown, its controls show the same.
TEST_F(WindowTest, PagesNotYetShownKeepWhatWasLoaded) {
  // Recorder 2 (Profiles[1]) has family 3, so its extended tab is the one shown first.
  TAppSettings s;
  s.SmtpHost = "smtp.example.jp";
  s.PopPassword = "p\x81\x7f";  // a damaged double-byte character, kept as it is
  s.SenderName = "山田太郎"_sj;
  s.PopBeforeSmtp = true;
  s.Subject = "予約"_sj;
  s.Profiles[1] = {"書斎"_sj, "0000", 3};
  s.RecorderNo = 2;
  WriteSettings(s);
  // These bytes are what every close below must write back unchanged.
  const std::string written = ReadBytes(settings_path_);

  for (bool visitEveryPage : {false, true}) {
    SCOPED_TRACE(visitEveryPage ? "every page shown" : "only the first page shown");
    Start();
    form_->show();
    // Unlike Child, this lookup builds nothing, so it sees only the controls built so far.
    const auto named = [this](const char* name) {
      return form_->findChild<QWidget*>(QString::fromLatin1(name));
    };
    EXPECT_EQ(form_->windowTitle(), Q("Kestrune【書斎】"));
    if (!visitEveryPage) {
      // Only the offered page has controls, and of it only what its mode shows.
      EXPECT_NE(named("EdtGCODE2"), nullptr);
      for (const char* notYet : {"EditHost", "EdtMenuN1", "SrgONTV", "EdtGCODE", "CB_CH2"}) {
        EXPECT_EQ(named(notYet), nullptr) << notYet;
      }
    } else {
      auto* tabs = qobject_cast<QTabWidget*>(named("PageControl1"));
      for (const char* page : {"TbsMail", "TbsPass", "TbsONTV"}) {
        // Showing each tab builds that page. Manual mode is then chosen so that the manual
        // controls are built as well.
        tabs->setCurrentWidget(named(page));
      }
      qobject_cast<QRadioButton*>(named("RB_ETC2"))->setChecked(true);
      EXPECT_EQ(qobject_cast<QLineEdit*>(named("EditHost"))->text(), "smtp.example.jp");
      EXPECT_EQ(qobject_cast<QLineEdit*>(named("JPName"))->text(), Q("山田太郎"));
      EXPECT_TRUE(qobject_cast<QCheckBox*>(named("CheckBox1"))->isChecked());
      EXPECT_EQ(qobject_cast<QComboBox*>(named("CmbKisyu2"))->currentIndex(), 3);
      EXPECT_EQ(qobject_cast<QComboBox*>(named("CB_CH2"))->count(), 75);
      EXPECT_FALSE(named("CB_CH2")->isHidden());
    }
    // Whether or not the pages were built, the file after the close equals the one written by
    // SaveSettings, including the damaged password bytes.
    CloseWindow();
    EXPECT_EQ(ReadBytes(settings_path_), written);
  }
}

TEST_F(WindowTest, SettingsWrittenAtCloseAreShownAtTheNextStart) {
  Start();
  Child<QLineEdit>("EditHost")->setText("smtp.example.jp");
  Child<QLineEdit>("Edit1")->setText("pop.example.jp");
  Child<QLineEdit>("EditUserName")->setText("taro");
  Child<QLineEdit>("Edit2")->setText("secret");
  Child<QLineEdit>("JPName")->setText(Q("山田太郎"));
  Child<QLineEdit>("EditFrom")->setText("taro@example.jp");
  Child<QCheckBox>("CheckBox1")->setChecked(true);
  Child<QLineEdit>("EditTo")->setText("rec@example.jp");
  Child<QLineEdit>("EditCC")->setText("cc@example.jp");
  Child<QLineEdit>("EdtMenuN2")->setText(Q("居間"));
  Child<QLineEdit>("EdtPass2")->setText("0000");
  Child<QComboBox>("CmbKisyu2")->setCurrentIndex(0);
  // The switch also applies the recorder 2 edits made above, which is how its name and family
  // reach the file.
  SwitchTo(2);
  CloseWindow();

  const std::string ini = ReadBytes(settings_path_);
  EXPECT_THAT(ini, HasSubstr("MENUNAME2=\x8B\x8F\x8A\xD4"));             // 居間
  EXPECT_THAT(ini, HasSubstr("NAME=\x8E\x52\x93\x63\x91\xBE\x98\x59"));  // 山田太郎
  EXPECT_THAT(ini, HasSubstr("RDNO=2"));
  EXPECT_THAT(ini, HasSubstr("ANGOUVER=2"));
  // The mail password does not appear in the file as typed, but it comes back in its box at the
  // next start.
  EXPECT_THAT(ini, ::testing::Not(HasSubstr("secret")));

  app::MainWindow& form = Start();
  EXPECT_TRUE(dialogs_->Shown.empty());
  EXPECT_EQ(form.windowTitle(), Q("Kestrune【居間】"));
  EXPECT_EQ(form.recorderNo(), 2);
  EXPECT_TRUE(Action("MnuRD2")->isChecked());
  EXPECT_EQ(form.reservationPassword(), "0000");
  // Family 0 on recorder 2 makes the classic tab current at the next start.
  EXPECT_EQ(CurrentPage(), Child<QWidget>("Tbs1"));
  EXPECT_EQ(Child<QLineEdit>("EditHost")->text(), "smtp.example.jp");
  EXPECT_EQ(Child<QLineEdit>("Edit1")->text(), "pop.example.jp");
  EXPECT_EQ(Child<QLineEdit>("EditUserName")->text(), "taro");
  EXPECT_EQ(Child<QLineEdit>("Edit2")->text(), "secret");
  EXPECT_EQ(Child<QLineEdit>("JPName")->text(), Q("山田太郎"));
  EXPECT_EQ(Child<QLineEdit>("EditFrom")->text(), "taro@example.jp");
  EXPECT_TRUE(Child<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_EQ(Child<QLineEdit>("EditTo")->text(), "rec@example.jp");
  EXPECT_EQ(Child<QLineEdit>("EditCC")->text(), "cc@example.jp");
  EXPECT_EQ(Child<QComboBox>("CmbKisyu2")->currentIndex(), 0);
  // Recorder 1 was never given a family, so its list has no selection.
  EXPECT_EQ(Child<QComboBox>("CmbKisyu1")->currentIndex(), -1);
}

// The size and place come back at the next start from their own file, which the
// folders it lives in are made for; the settings file is the same as after a close
// that moved nothing.
TEST_F(WindowTest, SizeAndPlaceComeBackWithoutTouchingTheSettingsFile) {
  // The folders on this path do not exist yet. The window has to create them to keep its size and
  // place.
  window_state_path_ = QDir(folder_.path()).filePath("state/kestrune/window-state").toStdString();
  Start();
  form_->show();
  const QRect unmoved = form_->geometry();
  CloseWindow();
  const std::string iniUnmoved = ReadBytes(settings_path_);

  Start();
  form_->show();
  EXPECT_EQ(form_->geometry(), unmoved);
  // A shift and a shrink that differ from the first geometry in all four values.
  const QRect moved(unmoved.topLeft() + QPoint(37, 23), unmoved.size() - QSize(41, 29));
  form_->setGeometry(moved);
  ASSERT_EQ(form_->geometry(), moved);
  CloseWindow();
  // Moving and resizing the window changes nothing in the settings file.
  EXPECT_EQ(ReadBytes(settings_path_), iniUnmoved);

  Start();
  form_->show();
  EXPECT_EQ(form_->geometry(), moved);
  CloseWindow();
}

TEST_F(WindowTest, AMissingOrDamagedWindowStateOpensTheWindowCentred) {
  Start();
  form_->show();
  // With no state path, this is where a fresh window opens. It is the reference for the damaged
  // cases below.
  const QRect centred = form_->geometry();
  CloseWindow();
  window_state_path_ = QDir(folder_.path()).filePath("window-state").toStdString();
  // An empty file and a file of random bytes must each give the same result as no file at all.
  for (const std::string& bytes : {std::string(), std::string("\x01\xD9\xD0\xCBgarbage")}) {
    SCOPED_TRACE(bytes.size());
    WriteBytes(window_state_path_, bytes);
    Start();
    form_->show();
    EXPECT_EQ(form_->geometry(), centred);
    EXPECT_TRUE(dialogs_->Shown.empty());
    // Destroying without close() writes no state. The next row's bytes are therefore the only
    // content the window reads.
    form_.reset();  // gone without a close: the file stays as it was
  }
}

// What the session manager's save request runs: the settings as the pages hold them,
// the channel file only when there is none, and never a box, failures included.
TEST_F(WindowTest, TheSessionsSaveRequestSavesWithoutAsking) {
  Start();
  Child<QLineEdit>("EditHost")->setText("smtp.example.jp");
  Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("NHK");
  // The save happens with no box and no question. The channel file is written because none existed
  // yet.
  form_->saveWithoutQuestions();
  EXPECT_THAT(ReadBytes(settings_path_), HasSubstr("SMTP=smtp.example.jp\r\n"));
  const std::string channels = ReadBytes(channel_path_);
  EXPECT_THAT(channels, ::testing::StartsWith("1,NHK\r\n"));

  // An existing channel file with unsaved edits would need a question: left as it is.
  Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("changed");
  Child<QLineEdit>("EditHost")->setText("smtp2.example.jp");
  form_->saveWithoutQuestions();
  EXPECT_THAT(ReadBytes(settings_path_), HasSubstr("SMTP=smtp2.example.jp\r\n"));
  // The settings are saved again, but the existing channel file keeps the first save's bytes.
  EXPECT_EQ(ReadBytes(channel_path_), channels);
  EXPECT_THAT(dialogs_->Shown, ::testing::IsEmpty());
  form_.reset();

  // A settings file in a missing folder makes the save fail.
  settings_path_ = QDir(folder_.path()).filePath("gone/kestrune.INI").toStdString();
  Start();
  form_->saveWithoutQuestions();
  EXPECT_THAT(dialogs_->Shown, ::testing::IsEmpty()) << "a failed save shows no box";
}

// A close signal that comes while a closing box waits saves and closes without that
// box's answer: the close the box belongs to then ends as well.
TEST_F(WindowTest, AClosingBoxLeftWaitingByACloseWithoutQuestionsClosesTheWindow) {
  // Two ways to be left with a closing box. In one, the grid has unsaved edits and there is an
  // existing channel file, so the save question is asked. In the other, the settings save fails,
  // so an error and a confirmation follow.
  const struct {
    const char* what;
    bool failedSave;  // else unsaved edits to an existing channel file
  } cases[] = {{"save the channel edits?", false}, {"leave without the settings?", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failedSave) {
      settings_path_ = QDir(folder_.path()).filePath("gone/kestrune.INI").toStdString();
    }
    // The channel file exists beforehand, so the grid edit counts as unsaved and is never written.
    WriteBytes(channel_path_, "1,NHK\r\n");
    Start();
    form_->show();
    Child<QLineEdit>("EditHost")->setText("smtp.example.jp");
    if (!c.failedSave) {
      Child<QTableWidget>("SrgONTV")->item(0, 1)->setText("changed");
    }
    // The answers the boxes would get from their own loops once those end: the ones
    // that keep the window open.
    dialogs_->SaveAnswers = {TDialogs::TSaveAnswer::Cancel};
    dialogs_->Answers = {TDialogs::TAnswer::No};
    // Runs inside the first question box, as a session manager's close would arrive during the
    // box's own event loop.
    dialogs_->OnBox = [this] { form_->closeWithoutQuestions(); };
    // The scripted answers would keep the window open, yet the close that asked still succeeds.
    EXPECT_TRUE(form_->close());
    EXPECT_FALSE(form_->isVisible());
    // In the failed-save case, the error box comes before the confirmation.
    ASSERT_EQ(dialogs_->Shown.size(), c.failedSave ? 2u : 1u);
    EXPECT_EQ(dialogs_->Shown.back().Kind, c.failedSave ? "confirm" : "asksave");
    EXPECT_EQ(ReadBytes(channel_path_), "1,NHK\r\n");
    if (!c.failedSave) {
      // The settings save failed in the other case, so only here does the file hold the host.
      EXPECT_THAT(ReadBytes(settings_path_), HasSubstr("SMTP=smtp.example.jp\r\n"));
    }
    form_.reset();
  }
}

TEST_F(WindowTest, ExitMenuClosesAndSaves) {
  Start();
  form_->show();
  // The menu's Exit goes through the same close as the title bar and writes the settings file.
  Action("Exit1")->trigger();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_THAT(ReadBytes(settings_path_), HasSubstr("[MAIL]"));
}

TEST_F(WindowTest, OldFormatFileGivesRecorderOneItsPassword) {
  // No ANGOUVER: the single reservation password is in the key scheme; the subject
  // is only in the file.
  WriteBytes(settings_path_,
             "[MAIL]\r\nRDPASS=" + LegacyDescramble("1234") + "\r\nRDTITL=rsv\r\nRDKISYU1=0\r\n");
  app::MainWindow& form = Start();
  EXPECT_TRUE(dialogs_->Shown.empty());
  EXPECT_EQ(form.reservationPassword(), "1234");
  EXPECT_EQ(Child<QLineEdit>("EdtPass1")->text(), "1234");
  EXPECT_EQ(Child<QLineEdit>("EditSubject")->text(), "rsv");
  EXPECT_TRUE(TabOffered("Tbs1"));
  CloseWindow();
  const std::string ini = ReadBytes(settings_path_);
  // The close rewrites the file in the numbered form, with the password under recorder 1's key.
  EXPECT_THAT(ini, HasSubstr("RDPASS1=1234"));
  EXPECT_THAT(ini, HasSubstr("RDTITL=rsv"));
}

TEST_F(WindowTest, UnreadablePasswordIsReportedAndStartUpGoesOn) {
  // ANGOUVER=2 with a PASS value that does not decode.
  WriteBytes(settings_path_, "[MAIL]\r\nANGOUVER=2\r\nPASS=0a6\r\nSMTP=mail.example.jp\r\n");
  app::MainWindow& form = Start();
  EXPECT_FALSE(form.startupFailed());
  // Exactly one error, and the window still finishes starting.
  EXPECT_THAT(ErrorTexts(), ElementsAre("暗号復号エラーです。"_sj));
  EXPECT_EQ(Child<QLineEdit>("Edit2")->text(), "");
  // The keys after the bad one are still read.
  EXPECT_EQ(Child<QLineEdit>("EditHost")->text(), "mail.example.jp");
}

TEST_F(WindowTest, SettingsFileThatCannotBeReadEndsWithoutSaving) {
  // A folder where the settings file should be makes reading fail.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(settings_path_)));  // a folder
  app::MainWindow& form = Start();
  EXPECT_TRUE(form.startupFailed());
  EXPECT_EQ(ErrorTexts().size(), 1u);
  CloseWindow();
  // After a failed start, the close writes neither file.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(channel_path_)));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(settings_path_)).isDir());
}

TEST_F(WindowTest, FailedSaveAtCloseLetsTheUserStay) {
  // A missing folder, so the save at close fails.
  settings_path_ = QDir(folder_.path()).filePath("gone/kestrune.INI").toStdString();
  Start();
  form_->show();
  // No to the confirmation keeps the window open.
  dialogs_->Answers = {TDialogs::TAnswer::No};
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  ASSERT_EQ(dialogs_->Shown.size(), 2u);
  EXPECT_EQ(dialogs_->Shown[0].Kind, "error");
  EXPECT_THAT(dialogs_->Shown[0].Text, HasSubstr(" に書き込めません"_sj));
  EXPECT_EQ(dialogs_->Shown[1].Kind, "confirm");

  // On the second close, Yes lets it go without the settings being saved.
  dialogs_->Answers = {TDialogs::TAnswer::Yes};
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(form_->isVisible());
}

// A byte sequence the code page does not define survives a start and a close
// when nobody touches the box that shows it.
TEST_F(WindowTest, UntouchedBoxesKeepTheFileBytes) {
  // A pair that CP932 leaves undefined.
  const std::string damaged("\x85\x40", 2);
  WriteBytes(settings_path_, "[MAIL]\r\nNAME=a" + damaged + "b\r\nMENUNAME1=x" + damaged + "\r\n");
  Start();
  // Only the menu-name box is edited; the name box is left as loaded.
  Child<QLineEdit>("EdtMenuN1")->setText(Child<QLineEdit>("EdtMenuN1")->text() + "y");
  CloseWindow();
  const std::string ini = ReadBytes(settings_path_);
  EXPECT_THAT(ini, HasSubstr("NAME=a" + damaged + "b\r\n"));
  // An edited box is written from what it shows: the undefined pair becomes "?".
  EXPECT_THAT(ini, HasSubstr("MENUNAME1=x?y\r\n"));
}

// ---------------------------------------------------------------------------
// Small commands and the edges

// The boxes the user sees: the summary's lines end in LF CR, and each such pair
// is one line break, as the recorder owners have always seen it.
TEST_F(WindowTest, MessageBoxesBreakOncePerLineEndAndAnswer) {
  // These rows drive the real message boxes, not the recorder.
  struct Row {
    const char* name;
    std::function<void(TDialogs&)> show;
    QString caption;
    QString shown;
    QString press;  // the button the user presses
  } const rows[] = {
      {"summary and question",
       [](TDialogs& d) {
         // Each LF CR pair counts as one break. The empty line between them therefore stays a
         // single empty line.
         EXPECT_EQ(d.Confirm("G : 1\n\r"
                             "A : M1\n\r"
                             "\n\r"
                             "Q"),
                   TDialogs::TAnswer::No);
       },
       Q("確認"), "G : 1\nA : M1\n\nQ", Q("いいえ(&N)")},
      {"CR LF and lone breaks", [](TDialogs& d) { d.ShowError("a\r\nb\rc\nd"); }, Q("エラー"),
       "a\nb\nc\nd", "OK"},
      {"markup stays text", [](TDialogs& d) { d.ShowInformation("<b>x</b>"); }, Q("情報"),
       "<b>x</b>", "OK"},
  };
  // The real dialogs, as the program uses them.
  const std::unique_ptr<TDialogs> dialogs = MakeMessageBoxDialogs();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QString caption, shown;
    QStringList buttons;
    // Queued before the box opens, it runs inside the box's own modal loop. There it reads the box
    // and presses the row's button, so the call below returns.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      shown = box->text();
      QAbstractButton* press = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        buttons << button->text();
        if (button->text() == row.press) {
          press = button;
        }
      }
      ASSERT_NE(press, nullptr);
      press->click();
    });
    row.show(*dialogs);
    EXPECT_EQ(caption, row.caption);
    EXPECT_EQ(shown, row.shown);
    // The expected button must exist among those offered, not merely be pressed.
    EXPECT_TRUE(buttons.contains(row.press)) << buttons.join('|').toStdString();
  }
}

// Closing the confirmation box without an answer is told apart from "No", however
// it is closed (the send takes both as No).
TEST_F(WindowTest, ConfirmationClosedWithoutAnswerIsNotNo) {
  // Escape and the title bar's close give Closed. The two buttons give their own answers.
  struct Row {
    const char* name;
    std::function<void(QMessageBox&)> act;
    TDialogs::TAnswer expected;
  } const rows[] = {
      {"Escape",
       [](QMessageBox& box) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&box, &escape);
       },
       TDialogs::TAnswer::Closed},
      {"title-bar close", [](QMessageBox& box) { box.close(); }, TDialogs::TAnswer::Closed},
      {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, TDialogs::TAnswer::No},
      {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); },
       TDialogs::TAnswer::Yes},
  };
  const std::unique_ptr<TDialogs> dialogs = MakeMessageBoxDialogs();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      row.act(*box);
      acted = true;
    });
    EXPECT_EQ(dialogs->Confirm("Q"), row.expected);
    // Proves that the box was really shown and acted on, rather than the call returning on its
    // own.
    EXPECT_TRUE(acted);
  }
}

// A box waits for the user under the ordinary arrow, even while a send shows the
// hourglass; the hourglass is back once the box is gone.
TEST_F(WindowTest, NoBoxShowsTheBusyCursor) {
  const std::unique_ptr<TDialogs> dialogs = MakeMessageBoxDialogs();
  const std::function<void(TDialogs&)> boxes[] = {
      [](TDialogs& d) { d.ShowError("e"); },
      [](TDialogs& d) { d.ShowMessage("m"); },
      [](TDialogs& d) { d.ShowInformation("i"); },
      [](TDialogs& d) { d.Confirm("q"); },
  };
  // This plays a running send that shows the hourglass.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  for (const auto& show : boxes) {
    std::optional<Qt::CursorShape> overBox;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // Read while the box is up. The box must have replaced the hourglass with the arrow.
      overBox = QGuiApplication::overrideCursor()->shape();
      box->buttons().front()->click();
    });
    show(*dialogs);
    EXPECT_EQ(overBox, Qt::ArrowCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // After the box, the hourglass is back and still owned by the send.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // A send that ends while its box is up takes the hourglass away with it: no cursor
  // of its comes back when the box closes.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  std::optional<Qt::CursorShape> afterTheEnd;
  QTimer::singleShot(0, [&] {
    // The send ends during the box and removes its own override.
    QGuiApplication::restoreOverrideCursor();  // the send's end
    const QCursor* cursor = QGuiApplication::overrideCursor();
    afterTheEnd = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->buttons().front()->click();
  });
  dialogs->ShowMessage("sent");
  EXPECT_EQ(afterTheEnd, Qt::ArrowCursor);
  // Once the box is gone, no override is left on the stack.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Qt's own texts speak Japanese like the rest of the window: the edit boxes' menu,
// the standard buttons, the locale the date pickers use.
TEST_F(WindowTest, QtsOwnTextsAreJapanese) {
  // This fails with the message when the Japanese Qt translations cannot be loaded.
  ASSERT_TRUE(app::UseJapanese()) << "qtbase_ja is not installed";
  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  // The first item of the line edit's standard menu is the undo entry.
  EXPECT_TRUE(menu->actions().front()->text().startsWith(Q("元に戻す")))
      << menu->actions().front()->text().toStdString();
  QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), Q("キャンセル"));
  // The default locale is the one the date pickers use.
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);
}

TEST_F(WindowTest, VersionBox) {
  Start();
  Action("About1")->trigger();
  ASSERT_EQ(dialogs_->Shown.size(), 1u);
  EXPECT_EQ(dialogs_->Shown[0].Kind, "information");
  // The version, then where the settings live.
  EXPECT_EQ(dialogs_->Shown[0].Text, "バージョン:1.31\n設定ファイル: "_sj + settings_path_);
}

TEST_F(WindowTest, ExceptionsFromHandlersReachTheTopLevelDisplay) {
  Start();
  // Standard exceptions show their what() text.
  form_->guarded([] { throw std::runtime_error("Not connected."); });
  // Anything else gets the generic message.
  form_->guarded([] { throw 42; });
  EXPECT_THAT(ErrorTexts(), ElementsAre("Not connected.", "予期しないエラーが発生しました。"_sj));
}

// A press and release carrying only text, as typing does without a real keyboard. The box takes it
// through its usual input path and validation.
void TypeText(QWidget* box, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(box, &release);
}

TEST_F(WindowTest, EditBoxesRefuseWhatShiftJisCannotHoldAndSayWhy) {
  Start();
  struct Row {
    const char* name;
    const char* box;
    QString typed;
    QString expectedText;
    // The hint quotes a refused character in 「」, or states the length limit.
    QString hintPart;  // empty: no hint
  } const rows[] = {
      {"kanji is taken", "EdtTitle2", Q("予"), Q("予"), {}},
      {"hangul is refused", "EdtTitle2", Q("한"), Q("予"), Q("「한」")},
      {"emoji is refused", "JPName", Q("😀"), "", Q("「😀」")},
      {"ninth G-code character is refused", "EdtGCODE2", "9", "12345678", Q("8 文字まで")},
  };
  // Filled before the loop so that the last row starts from a full box.
  Child<QLineEdit>("EdtGCODE2")->setText("12345678");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* box = Child<QLineEdit>(row.box);
    // Cleared per row, so each hint check sees only this row's keystroke.
    form_->setStatusText(1, "");
    TypeText(box, row.typed);
    // A refusal leaves the text exactly as it was. Rows run on in the same window, so the hangul
    // row still shows the kanji taken before.
    EXPECT_EQ(box->text(), row.expectedText);
    ExpectHint(row.hintPart);
  }
}

// A password box takes no more than the settings file carries back (three digits a
// byte, in a value of at most 2047 bytes: 682 bytes), and says so at the limit, so
// whatever a box took is what the next start shows. A 700-byte password used to be
// taken and come back as 682 bytes without a word.
TEST_F(WindowTest, PasswordBoxesTakeWhatTheSettingsFileCarriesBack) {
  // 2047 bytes at three digits a byte gives 682 bytes. A two-byte character counts twice, so 341
  // of them fill it too.
  const QString full = Q("この欄は半角 682 文字（全角 341 文字）までです");
  // A two-byte character in CP932.
  const QChar kan(0x6F22);  // 漢, two bytes
  const struct {
    const char* name;
    const char* box;
    QString pasted;
    QString held;  // after the paste
    QString hint;  // empty: none
  } rows[] = {
      {"682 half-width characters", "Edit2", QString(682, u'a'), QString(682, u'a'), {}},
      {"341 full-width characters", "EdtSmtpPass", QString(341, kan), QString(341, kan), {}},
      {"a 700-byte password is refused whole", "EdtSmtpPass", QString(700, u'a'), {}, full},
      {"683 bytes, mixed", "Edit2", QString(341, kan) + "a", {}, full},
      // A recorder's password is kept as typed, up to what a value of the file holds.
      {"a recorder's password of 2047 bytes",
       "EdtPass1",
       QString(2047, u'a'),
       QString(2047, u'a'),
       {}},
      {"a recorder's password of 2048 bytes is refused whole",
       "EdtPass1",
       QString(2048, u'a'),
       {},
       Q("この欄は半角 2047 文字（全角 1023 文字）までです")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Start();
    Child<QCheckBox>("ChkSmtpAuth")->setChecked(true);
    auto* box = Child<QLineEdit>(row.box);
    // Each row starts a new window, which shows what the previous row's close saved.
    box->clear();  // of what an earlier row left in the file
    form_->setStatusText(1, "");
    // insert goes through the box's validator as a paste does, unlike setText.
    box->insert(row.pasted);  // validated, as a paste is
    EXPECT_EQ(box->text(), row.held);
    ExpectHint(row.hint);
    // Only full boxes of the mail passwords are checked for one more character. The recorder
    // password rows never reach their limit by typing here.
    if (!row.held.isEmpty() && row.box != std::string("EdtPass1")) {
      form_->setStatusText(1, "");
      TypeText(box, "b");
      EXPECT_EQ(box->text(), row.held) << "a full box takes one more character";
      ExpectHint(full);
    }
    CloseWindow();
    Start();
    // What the box held is exactly what the next start shows.
    EXPECT_EQ(Child<QLineEdit>(row.box)->text(), row.held);
    CloseWindow();
  }
}

// A box that shows an undefined byte from the file (as U+FFFD) must still refuse
// new characters the code page cannot hold, and take the others without a hint.
TEST_F(WindowTest, BoxHoldingAnUndefinedByteStillGuardsItsInput) {
  // The undefined pair comes after an "a" in the name.
  WriteBytes(settings_path_, std::string("[MAIL]\r\nNAME=a\x85\x40\r\n"));
  Start();
  struct Row {
    const char* name;
    QString typed;
    QString expectedText;
    QString hintPart;  // empty: no hint
  } const rows[] = {
      {"hangul is refused", Q("한"), Q("a\xEF\xBF\xBD"), Q("「한」")},
      {"kanji is taken quietly", Q("予"), Q("a\xEF\xBF\xBD予"), {}},
  };
  auto* box = Child<QLineEdit>("JPName");
  // Puts the cursor after the undefined character, so typed text is appended.
  box->end(false);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    form_->setStatusText(1, "");
    // Rows run on in the same box. The kanji row's expected text therefore still has the character
    // that the hangul row refused.
    TypeText(box, row.typed);
    EXPECT_EQ(box->text(), row.expectedText);
    ExpectHint(row.hintPart);
  }
}

TEST_F(WindowTest, GridCellEditorRefusesWhatShiftJisCannotHold) {
  Start();
  // Shown and activated so that the cell editor gets the focus and can be found through
  // focusWidget.
  form_->show();
  QApplication::setActiveWindow(form_.get());
  auto* grid = Child<QTableWidget>("SrgONTV");
  Child<QTabWidget>("PageControl1")->setCurrentWidget(Child<QWidget>("TbsONTV"));
  grid->setCurrentCell(0, 1);
  grid->editItem(grid->item(0, 1));
  // Opening the cell editor gives it the focus, so it is the focused widget here.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  TypeText(editor, Q("教"));
  // The hangul is refused, while the kanji typed before it stays.
  TypeText(editor, Q("한"));
  EXPECT_EQ(editor->text(), Q("教"));
  // Each keystroke reaches the cell, so a save from the menu sees it.
  EXPECT_EQ(grid->item(0, 1)->text(), Q("教"));
  EXPECT_TRUE(Child<QLabel>("StatusPanel1")->text().contains(Q("「한」")));
}

TEST_F(WindowTest, SendButtonComposesBeforeAnythingElse) {
  Start();
  // Nothing was filled in and G-code mode is the default. The compose error is the only box, so
  // nothing further runs.
  Child<QPushButton>("ButtonSend2")->click();
  EXPECT_THAT(ErrorTexts(), ElementsAre("Ｇコードを入力してください。"_sj));
}

}  // namespace

int main(int argc, char** argv) {
  // The window tests need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Must exist before any widget a test creates.
  QApplication application(argc, argv);
  app::UseJapanese();  // as the program does: Qt's own texts in Japanese
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {

// docs/names.md maps every layout name to its class and member: each objectName the
// window carries must be in it, in backticks (a numbered run as `X1` … `X9`).
TEST_F(WindowTest, EveryObjectNameIsInTheNamesTable) {
  const std::string source = __FILE__;
  // The repository root is found from this source file's own path, by cutting at tests/app.
  const std::string table =
      ReadBytes(source.substr(0, source.rfind("/tests/app/")) + "/docs/names.md");
  ASSERT_FALSE(table.empty());
  Start();
  // Builds every page first, so that the lazily built controls are walked too.
  form_->buildAllPages();
  QList<QObject*> objects = form_->findChildren<QObject*>();
  // The window itself carries an objectName and must be listed as well.
  objects.push_back(form_.get());
  int named = 0;
  for (const QObject* object : objects) {
    const std::string name = object->objectName().toStdString();
    // Names that Qt gives its own inner widgets are skipped.
    const bool qtsOwn = name.rfind("qt_", 0) == 0 || name == "_layout" ||
                        name == "ScrollLeftButton" || name == "ScrollRightButton";
    if (name.empty() || qtsOwn) {
      continue;
    }
    ++named;
    const bool listed = table.find("`" + name + "`") != std::string::npos;
    // Only the last character is dropped. For example, "MnuRD3" passes through the entry "`MnuRD1`
    // … `MnuRD9`", while a name ending in two digits needs its own entry.
    const std::string base = name.substr(0, name.size() - 1);
    const bool inRun = !name.empty() && std::isdigit(static_cast<unsigned char>(name.back())) &&
                       table.find("`" + base + "1` … `" + base + "9`") != std::string::npos;
    EXPECT_TRUE(listed || inRun) << name << " is missing from docs/names.md";
  }
  // A walk over the starting page alone would find far fewer names. The count proves that the
  // other pages' controls were checked.
  EXPECT_GT(named, 100);  // the pages were built: their controls were walked too
}

}  // namespace
