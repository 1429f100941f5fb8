// Program files in the real window, offscreen: opened from the command line's path,
// the File menu and a drop; the reservation page's every control checked afterwards;
// the program and channel questions answered through the dialogs interface; the
// remembered stations in the settings file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/fixed_text.h"
#include "tests/app/event_wait.h"
#include "tests/support/program_samples.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Sj;

// The settings, channel list, program files and dialog texts carry Shift-JIS bytes, so tests
// convert through here and compare against readable UTF-8 literals.
QString Ui(const std::string& sjis) {
  return QString::fromStdString(platform::SjisToUtf8(sjis));
}

// A list the window asked the user to choose from.
struct TAskedList {
  std::string Caption;
  std::string Text;
  std::vector<std::string> Items;
  // The index the window preselects in the list; for example 4, the first of two channels that
  // match one station.
  std::size_t Offered;
};

// Records every message and question the window raises and answers each from preset fields, so the
// tests run without any box on screen.
class TAnsweringDialogs final : public TDialogs {
 public:
  // ShowError, ShowInformation and ShowMessage all append to Errors, so an empty Errors shows that
  // no message of any kind was raised.
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void ShowInformation(const std::string& text) override { Errors.push_back(text); }
  TAnswer Confirm(const std::string& text) override {
    Confirmations.push_back(text);
    return ConfirmAnswer;
  }
  void ShowMessage(const std::string& text) override { Errors.push_back(text); }
  // Every save question is answered with Discard, so closing or resetting the window never waits
  // on the user.
  TSaveAnswer AskSave(const std::string&) override { return TSaveAnswer::Discard; }
  std::optional<std::size_t> ChooseFromList(const std::string& caption, const std::string& text,
                                            const std::vector<std::string>& items,
                                            std::size_t offered) override {
    Lists.push_back({caption, text, items, offered});
    // ListAnswers is consumed first in, first out, one answer per list question. An empty queue
    // stands for Cancel, so a test that expects a question must queue its answer before opening
    // the file.
    if (ListAnswers.empty()) {
      return std::nullopt;  // cancelled
    }
    const auto answer = ListAnswers.front();
    ListAnswers.pop_front();
    return answer;
  }
  // FileAnswer starts empty, so a File menu open is cancelled unless a test sets a path first.
  // FileQuestions counts how often the window asked.
  std::optional<std::string> ChooseProgramFile() override {
    ++FileQuestions;
    return FileAnswer;
  }

  std::vector<std::string> Errors;
  std::vector<std::string> Confirmations;
  // Yes by default, so confirmations go ahead unless a test switches this to No.
  TAnswer ConfirmAnswer = TAnswer::Yes;
  std::vector<TAskedList> Lists;
  std::deque<std::optional<std::size_t>> ListAnswers;
  std::optional<std::string> FileAnswer;
  int FileQuestions = 0;
};

// The names of one reservation page's controls that a program file fills.
struct TPageNames {
  // Both reservation pages hold the same kinds of controls under different names. kClassic and
  // kExtended let one test body run against either page.
  const char* Page;
  const char* GCodeMode;
  const char* ManualMode;
  const char* Channel;
  const char* Date;
  // Begin hour, begin minute, end hour, end minute, in the order Filled reads them from the
  // program.
  const char* Times[4];
  const char* Title;
};
constexpr TPageNames kClassic{"Tbs1",    "RB_GCODE",        "RB_ETC",
                              "CB_CH",   "DateTimePicker1", {"CB_SH", "CB_SM", "CB_EH", "CB_EM"},
                              "EdtTitle"};
constexpr TPageNames kExtended{
    "Tbs2",     "RB_GCODE2",       "RB_ETC2",
    "CB_CH2",   "DateTimePicker2", {"CB_SH2", "CB_SM2", "CB_EH2", "CB_EM2"},
    "EdtTitle2"};

// The value of every input on a page, by name: what a user could see changed.
using TPageState = std::map<std::string, QString>;

// Snapshots every named input below `page`. Unnamed widgets and Qt's internal children (names
// starting "qt_") are skipped, so the map holds only the form's own controls.
TPageState StateOf(const QWidget* page) {
  TPageState state;
  for (const QWidget* w : page->findChildren<QWidget*>()) {
    const std::string name = w->objectName().toStdString();
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (name.empty() || name.rfind("qt_", 0) == 0) {
      continue;
    }
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
      // Recording both index and text means a changed selection and a changed item list both make
      // the map differ.
      state[name] = QString::number(box->currentIndex()) + ":" + box->currentText();
    } else if (const auto* date = qobject_cast<const QDateEdit*>(w)) {
      state[name] = date->date().toString(Qt::ISODate);
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
      state[name] = edit->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w);
               button != nullptr && button->isCheckable()) {
      state[name] = button->isChecked() ? "checked" : "unchecked";
    }
  }
  return state;
}

// Zero-pads to two digits, so 5 gives "05" and 21 stays "21", matching the time boxes' item texts.
QString Two(int n) {
  return QString::number(n).rightJustified(2, '0');
}

class ProgramFileWindowTest : public ::testing::Test {
 protected:
  // Recorder 1 of `family` with the password "pw"; the sample channel file.
  void WriteSettings(int family) {
    // Family 0 brings up the classic page and family 1 the extended one, as the page tables below
    // pair them. "pw" shows up as the second word of every composed command.
    TAppSettings settings;
    settings.Profiles[0].ModelFamily = family;
    settings.Profiles[0].Password = "pw";
    ASSERT_EQ(SaveSettings(SettingsPath(), settings), std::nullopt);
    // The sample channel file sits beside the settings; Start points the window at both.
    dir_.Write("kestrune.ch", testsupport::SampleChannelFile());
  }

  // The window takes ownership of the dialogs object; dialogs_ stays usable only while form_
  // lives. The clock is pinned to kSampleNow, so files dated before it are refused the same way on
  // every run.
  app::MainWindow& Start() {
    auto dialogs = std::make_unique<TAnsweringDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<app::MainWindow>(
        app::MainWindowEnvironment{SettingsPath(), dir_.File("kestrune.ch"), std::move(dialogs),
                                   [] { return testsupport::kSampleNow; }});
    // Every page is built before any test looks up its controls by name.
    form_->buildAllPages();
    return *form_;
  }

  // After this reset dialogs_ must not be touched, since the window owned the object it points to.
  void TearDown() override { form_.reset(); }

  std::string SettingsPath() const { return dir_.File("kestrune.INI"); }

  // Throwing with the control's name turns a renamed or missing control into a readable failure
  // instead of a null dereference.
  template <typename T>
  T* Child(const char* name) {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
      throw std::runtime_error(std::string("no control named ") + name);
    }
    return child;
  }

  // With the default name every call overwrites the same program.tvpi; the returned path is what
  // the window is given and what error messages quote.
  std::string WriteProgram(const std::string& bytes, const std::string& name = "program.tvpi") {
    return dir_.Write(name, bytes);
  }

  // What opening a file of `program` must change on the page of `names`, and nothing else.
  TPageState Filled(TPageState before, const TPageNames& names, const TProgram& program,
                    const std::string& entry) {
    before[names.GCodeMode] = "unchecked";
    before[names.ManualMode] = "checked";
    auto* channels = Child<QComboBox>(names.Channel);
    // The channel is found by the item data that holds the entry's bytes; a missing entry gives
    // index -1 and the expectation cannot match.
    before[names.Channel] =
        QString::number(channels->findData(QByteArray::fromStdString(entry))) + ":" + Ui(entry);
    before[names.Date] =
        QDate(program.Date.Year, program.Date.Month, program.Date.Day).toString(Qt::ISODate);
    const int times[] = {program.BeginHour, program.BeginMinute, program.EndHour,
                         program.EndMinute};
    for (int i = 0; i < 4; ++i) {
      // A time box's index equals its value and its text is zero-padded: minute 5 becomes "5:05",
      // hour 21 becomes "21:21".
      before[names.Times[i]] = QString::number(times[i]) + ":" + Two(times[i]);
    }
    before[names.Title] = Ui(program.Title);
    return before;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<app::MainWindow> form_;
  TAnsweringDialogs* dialogs_ = nullptr;
};

// Every sample on the page each kind of recorder offers: the manual mode, the channel,
// the date, the four times and the title change, every other control stays.
TEST_F(ProgramFileWindowTest, EachGoodSampleFillsTheOfferedPageAndNothingElse) {
  // Family 0 pairs with the classic page and family 1 with the extended one, matching
  // WriteSettings.
  const struct {
    const char* name;
    int family;
    const TPageNames& names;
  } pages[] = {{"classic page", 0, kClassic}, {"extended page", 1, kExtended}};
  for (const auto& page : pages) {
    // Each sample gets freshly written settings and a new window, because form_ is reset at the
    // end of every pass.
    for (const auto& sample : testsupport::GoodProgramSamples()) {
      SCOPED_TRACE(std::string(page.name) + ", " + sample.Name);
      WriteSettings(page.family);
      Start();
      const TPageState before = StateOf(Child<QWidget>(page.names.Page));
      // A multi-program file asks which program (the first); an unknown station which
      // channel ("101:BS1", the eighth entry).
      const bool multi = sample.Programs.size() > 1;
      // The program question comes before the channel question, so the answers are queued in that
      // order.
      if (multi) {
        dialogs_->ListAnswers.push_back(0);
      }
      if (sample.ChannelEntry.empty()) {
        dialogs_->ListAnswers.push_back(7);
      }
      form_->openProgramFile(WriteProgram(sample.Bytes));

      EXPECT_THAT(dialogs_->Errors, testing::IsEmpty());
      // Exactly the expected number of lists, so an extra question fails the test even when the
      // page ends up right.
      EXPECT_EQ(dialogs_->Lists.size(),
                (multi ? 1u : 0u) + (sample.ChannelEntry.empty() ? 1u : 0u));
      const std::string entry = sample.ChannelEntry.empty() ? "101:BS1" : sample.ChannelEntry;
      EXPECT_EQ(StateOf(Child<QWidget>(page.names.Page)),
                Filled(before, page.names, sample.Programs[0], entry));
      // Opening a file also brings its reservation page to the front.
      EXPECT_EQ(Child<QTabWidget>("PageControl1")->currentWidget(),
                Child<QWidget>(page.names.Page));
      form_.reset();
    }
  }
}

// The filled page composes the command a user would have typed in.
TEST_F(ProgramFileWindowTest, TheFilledReservationComposesItsCommand) {
  const struct {
    const char* name;
    int family;
    const char* copy;
    std::string command;
  } rows[] = {
      {"classic page", 0, "BtnClip1", "open pw 20261225 2100 2254 1 S A"},
      {"extended page", 1, "BtnClip2",
       "open pw prog add 20261225 2100 2254 1 A1\r\n" + Sj("ニュース７")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.family);
    Start();
    form_->openProgramFile(WriteProgram(testsupport::GoodProgramSample("Version1WithCrLf").Bytes));
    // The copy button composes the command from the page's current controls; commandText reads
    // back what it built.
    Child<QPushButton>(row.copy)->click();
    EXPECT_THAT(dialogs_->Errors, testing::IsEmpty());
    EXPECT_EQ(form_->commandText(), row.command);
    form_.reset();
  }
}

// Guides' titles run long; the box holds 32 characters, and what it shows is what is sent.
TEST_F(ProgramFileWindowTest, ATitleLongerThanTheBoxIsCutToWhatItHolds) {
  const std::string title =
      "【字】年末スペシャル・今年の出来事をふりかえる二時間・前編と後編・再放送";
  // QString::size counts UTF-16 units, the same units left(32) cuts by, so the expected text is
  // the box's limit applied to the title.
  ASSERT_GT(QString::fromStdString(title).size(), 32);
  const std::string shown = QString::fromStdString(title).left(32).toStdString();
  WriteSettings(1);
  Start();
  form_->openProgramFile(WriteProgram(testsupport::SampleFile(
      {testsupport::kSingle, "station: ＮＨＫ総合", "year: 2026", "month: 12", "date: 25",
       "start: 21:00", "end: 22:00", "program-title: " + title, ""})));
  EXPECT_EQ(Child<QLineEdit>("EdtTitle2")->text().toStdString(), shown);
  Child<QPushButton>("BtnClip2")->click();
  // The sent title is the cut one, converted to Shift-JIS, so what the box shows is what the
  // recorder gets.
  EXPECT_EQ(form_->commandText(), "open pw prog add 20261225 2100 2200 1 A1\r\n" + Sj(shown));
}

TEST_F(ProgramFileWindowTest, ARefusedFileIsToldAndChangesNothing) {
  struct Row {
    std::string name;
    std::string bytes;
    std::string said;  // the box's text after the file's name
  };
  std::vector<Row> rows;
  for (const auto& sample : testsupport::BadProgramSamples()) {
    // A malformed sample's message is "番組情報ファイル ", the path, this suffix, a newline and the
    // sample's own error text.
    rows.push_back({sample.Name, sample.Bytes, Sj(" を読み込めません。") + "\n" + sample.Error});
  }
  // These two files parse but fall before kSampleNow: one a day earlier, one started an hour ago.
  // The empty `said` marks them, so only the first line of their message is checked.
  rows.push_back({"Yesterday", testsupport::NewsAt("21:00", "22:00", "23"), ""});
  rows.push_back({"StartedAnHourAgo", testsupport::NewsAt("08:05", "10:00", "24"), ""});
  WriteSettings(0);
  Start();
  // One snapshot taken before the loop, so a row that changed the page would also fail every row
  // after it.
  const TPageState before = StateOf(Child<QWidget>("Tbs1"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs_->Errors.clear();
    const std::string path = WriteProgram(row.bytes);
    form_->openProgramFile(path);
    // Exactly one message per refused file, and no list question for any of them (checked after
    // the loop).
    ASSERT_EQ(dialogs_->Errors.size(), 1u);
    const std::string expected = row.said.empty() ? "" : Sj("番組情報ファイル ") + path + row.said;
    if (!expected.empty()) {
      EXPECT_EQ(Ui(dialogs_->Errors[0]), Ui(expected));
    } else {
      EXPECT_EQ(Ui(dialogs_->Errors[0]).section('\n', 0, 0), Ui(Sj("この番組は予約できません。")));
    }
    EXPECT_EQ(StateOf(Child<QWidget>("Tbs1")), before);
  }
  EXPECT_THAT(dialogs_->Lists, testing::IsEmpty());
}

TEST_F(ProgramFileWindowTest, AnUnknownStationIsAskedOnceRememberedAndCanBeForgotten) {
  const auto unknown = testsupport::GoodProgramSample("UnknownStationIsAsked");
  WriteSettings(1);
  Start();
  EXPECT_FALSE(Child<QAction>("ForgetStations1")->isEnabled()) << "nothing to forget yet";
  const TPageState before = StateOf(Child<QWidget>("Tbs2"));

  // Cancelled: nothing changes, nothing is remembered.
  form_->openProgramFile(WriteProgram(unknown.Bytes));
  ASSERT_EQ(dialogs_->Lists.size(), 1u);
  const TAskedList& asked = dialogs_->Lists[0];
  // The channel list has eight entries; the eighth, "101:BS1", is the one answered below.
  EXPECT_EQ(Ui(asked.Caption), "チャンネルの選択");
  EXPECT_EQ(Ui(asked.Text),
            "放送局「放送大学」のチャンネルが見つかりません。\n"
            "録画するチャンネルを選んでください（次からはこの放送局に同じチャンネルを使います）。");
  EXPECT_EQ(asked.Items.size(), 8u);
  EXPECT_EQ(asked.Items[7], "101:BS1");
  EXPECT_EQ(StateOf(Child<QWidget>("Tbs2")), before);
  EXPECT_THAT(form_->rememberedStations(), testing::IsEmpty());

  // Answered: filled, and the next file from that station asks nothing.
  dialogs_->ListAnswers.push_back(7);
  form_->openProgramFile(WriteProgram(unknown.Bytes));
  EXPECT_EQ(dialogs_->Lists.size(), 2u);
  EXPECT_EQ(Child<QComboBox>("CB_CH2")->currentText(), "101:BS1");
  // Only the channel number "101" is stored for the station, not the whole "101:BS1" entry.
  EXPECT_EQ(form_->rememberedStations(), (std::vector<TStationChannel>{{Sj("放送大学"), "101"}}));
  EXPECT_TRUE(Child<QAction>("ForgetStations1")->isEnabled());
  // Moving the box away first means the next fill can only show "101:BS1" through the remembered
  // pair, not through a leftover selection.
  Child<QComboBox>("CB_CH2")->setCurrentIndex(0);
  form_->openProgramFile(WriteProgram(unknown.Bytes));
  EXPECT_EQ(dialogs_->Lists.size(), 2u);
  EXPECT_EQ(Child<QComboBox>("CB_CH2")->currentText(), "101:BS1");

  // Kept across a restart, in the settings file.
  form_->close();
  form_.reset();
  const std::string saved = dir_.Read("kestrune.INI");
  EXPECT_THAT(saved,
              testing::HasSubstr("\r\nSTATION1=" + Sj("放送大学") + "\r\nSTATIONCH1=101\r\n"));
  Start();
  form_->openProgramFile(WriteProgram(unknown.Bytes));
  EXPECT_THAT(dialogs_->Lists, testing::IsEmpty());
  EXPECT_EQ(Child<QComboBox>("CB_CH2")->currentText(), "101:BS1");

  // Forgotten when the user says so (and only then): asked again, and gone from the file.
  dialogs_->ConfirmAnswer = TDialogs::TAnswer::No;
  Child<QAction>("ForgetStations1")->trigger();
  EXPECT_EQ(form_->rememberedStations().size(), 1u);
  dialogs_->ConfirmAnswer = TDialogs::TAnswer::Yes;
  Child<QAction>("ForgetStations1")->trigger();
  // Both triggers asked the same question, quoting the count of 1 remembered pair.
  EXPECT_THAT(dialogs_->Confirmations,
              testing::Each(Sj("記憶している放送局とチャンネルの対応（1 件）を消去しますか？")));
  EXPECT_THAT(form_->rememberedStations(), testing::IsEmpty());
  EXPECT_FALSE(Child<QAction>("ForgetStations1")->isEnabled());
  form_->openProgramFile(WriteProgram(unknown.Bytes));
  EXPECT_EQ(dialogs_->Lists.size(), 1u);
  form_->close();
  form_.reset();
  // Forgetting also removes every STATION key from the saved file.
  EXPECT_EQ(dir_.Read("kestrune.INI").find("STATION"), std::string::npos);
}

TEST_F(ProgramFileWindowTest, AStationThatFitsSeveralChannelsOffersTheFirstOfThem) {
  WriteSettings(1);
  // The appended line gives a second channel for ＴＢＳ, so the station matches two entries.
  dir_.Write("kestrune.ch", testsupport::SampleChannelFile() + Sj("16,ＴＢＳ,1601\r\n"));
  Start();
  dialogs_->ListAnswers.push_back(8);
  form_->openProgramFile(WriteProgram(
      testsupport::GoodProgramSample("Version1WithLfOnlyAndFullWidthLetters").Bytes));  // ＴＢＳ
  ASSERT_EQ(dialogs_->Lists.size(), 1u);
  // The earlier match (index 4) is preselected; answer 8 picks the appended ninth entry, "16:ＴＢＳ",
  // which the box then shows.
  EXPECT_EQ(dialogs_->Lists[0].Offered, 4u);  // "6:TBS"
  EXPECT_EQ(Ui(dialogs_->Lists[0].Text).section('\n', 0, 0),
            "放送局「ＴＢＳ」に当たるチャンネルが複数あります。");
  EXPECT_EQ(Child<QComboBox>("CB_CH2")->currentText(), Ui(Sj("16:ＴＢＳ")));
}

TEST_F(ProgramFileWindowTest, AMultiProgramFileAsksWhichProgram) {
  const auto multi = testsupport::GoodProgramSample("MultiProgramFile");
  WriteSettings(1);
  Start();
  const TPageState before = StateOf(Child<QWidget>("Tbs2"));
  form_->openProgramFile(WriteProgram(multi.Bytes));  // cancelled
  ASSERT_EQ(dialogs_->Lists.size(), 1u);
  EXPECT_EQ(Ui(dialogs_->Lists[0].Caption), "番組の選択");
  EXPECT_EQ(Ui(dialogs_->Lists[0].Text), "「年末特集」から予約する番組を選んでください。");
  std::vector<QString> lines;
  for (const std::string& item : dialogs_->Lists[0].Items) {
    lines.push_back(Ui(item));
  }
  // Each program is listed by date with weekday, begin and end time, station and title, in file
  // order.
  EXPECT_THAT(lines, testing::ElementsAre("12/25(金) 18:00～18:25  ＮＨＫ教育  人形劇",
                                          "12/27(日) 00:10～01:00  ＢＳ１  世界のニュース",
                                          "12/27(日) 12:00～13:00  日本テレビ  昼の番組"));
  EXPECT_EQ(StateOf(Child<QWidget>("Tbs2")), before);

  // Answering 1 fills the page from the second program, whose station resolves to "101:BS1".
  dialogs_->ListAnswers.push_back(1);
  form_->openProgramFile(WriteProgram(multi.Bytes));
  EXPECT_EQ(StateOf(Child<QWidget>("Tbs2")),
            Filled(before, kExtended, multi.Programs[1], "101:BS1"));
}

TEST_F(ProgramFileWindowTest, TheFileMenuOpensTheChosenFile) {
  WriteSettings(0);
  Start();
  EXPECT_EQ(Child<QAction>("OpenProgram1")->text(), "番組情報ファイルを開く(&P)…");
  EXPECT_EQ(Child<QAction>("OpenProgram1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(Child<QAction>("ForgetStations1")->text(), "放送局とチャンネルの対応を消去(&R)…");
  const TPageState before = StateOf(Child<QWidget>("Tbs1"));
  Child<QAction>("OpenProgram1")->trigger();  // cancelled
  // The menu asks once and, with FileAnswer empty, the page stays as it was.
  EXPECT_EQ(dialogs_->FileQuestions, 1);
  EXPECT_EQ(StateOf(Child<QWidget>("Tbs1")), before);

  const auto sample = testsupport::GoodProgramSample("EndPastMidnightAndHalfWidthKana");
  dialogs_->FileAnswer = WriteProgram(sample.Bytes);
  Child<QAction>("OpenProgram1")->trigger();
  EXPECT_EQ(StateOf(Child<QWidget>("Tbs1")),
            Filled(before, kClassic, sample.Programs[0], sample.ChannelEntry));
  // A successful fill puts this prompt in the first status panel.
  EXPECT_EQ(Child<QLabel>("StatusPanel0")->text(),
            "番組情報を読み込みました。確かめて「送信開始」を押してください");
  EXPECT_THAT(dialogs_->Errors, testing::IsEmpty());
}

TEST_F(ProgramFileWindowTest, ADroppedFileFillsTheReservation) {
  WriteSettings(1);
  Start();
  form_->show();
  const TPageState before = StateOf(Child<QWidget>("Tbs2"));
  const auto sample = testsupport::GoodProgramSample("HoursOf25AndMoreAreTheNextDay");
  const QPoint middle = form_->rect().center();

  // Text, or a file somewhere else, is no file to open: the drag is refused.
  for (const QUrl& url : {QUrl(QStringLiteral("https://example.org/a.tvpi")), QUrl()}) {
    QMimeData data;
    if (url.isEmpty()) {
      data.setText(QStringLiteral("text"));
    } else {
      data.setUrls({url});
    }
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << url.toString().toStdString();
  }

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(WriteProgram(sample.Bytes)))});
  QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  const TPageState filled = Filled(before, kExtended, sample.Programs[0], sample.ChannelEntry);
  // The page is unchanged when the drop event returns, so the file is opened later from the event
  // loop. RunEventsUntil then waits up to its default 5000 ms for the fill.
  EXPECT_EQ(StateOf(Child<QWidget>("Tbs2")), before) << "opened inside the drop";
  EXPECT_TRUE(apptest::RunEventsUntil([&] { return StateOf(Child<QWidget>("Tbs2")) == filled; }));
}

// Dropped on the title box, a file is still a file to open: its path is not typed into
// the box.
TEST_F(ProgramFileWindowTest, AFileDroppedOnAnEditBoxIsOpenedNotTyped) {
  WriteSettings(1);
  Start();
  form_->show();
  auto* title = Child<QLineEdit>("EdtTitle2");
  const auto sample = testsupport::GoodProgramSample("Version1WithCrLf");
  QMimeData data;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(WriteProgram(sample.Bytes)));
  data.setUrls({url});
  // Offering the URL as text too checks that the edit box does not take it as text to insert.
  data.setText(url.toString());  // as file managers offer it too
  const QPoint middle = title->rect().center();
  QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(title, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(title, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The title box ends up with the program's title, not the file's path, and the channel is set as
  // well, showing the file was opened.
  EXPECT_TRUE(apptest::RunEventsUntil([&] {
    return title->text() == Ui(sample.Programs[0].Title);
  })) << title->text().toStdString();
  EXPECT_EQ(Child<QComboBox>("CB_CH2")->currentText(), Ui(sample.ChannelEntry));
}

// The list box the user sees: the offered entry selected, the chosen one returned.
TEST_F(ProgramFileWindowTest, TheChoiceBoxOffersAnEntryAndReturnsTheChosenOne) {
  // The real list dialog. ChooseFromList runs it modally, so the zero-delay timer callback fires
  // inside that modal loop and can inspect and answer the box.
  const std::unique_ptr<TDialogs> dialogs = MakeMessageBoxDialogs();
  const std::vector<std::string> items = {Sj("1:NHK総合"), "101:BS1", Sj("8:ﾌｼﾞﾃﾚﾋﾞ")};
  const struct {
    const char* name;
    bool accept;
    std::optional<std::size_t> expected;
  } rows[] = {{"OK", true, 2}, {"Cancel", false, std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QString caption, text;
    int offeredRow = -1;
    QStringList shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->findChild<QLabel*>()->text();
      auto* list = box->findChild<QListWidget*>(QStringLiteral("ChoiceList"));
      ASSERT_NE(list, nullptr);
      offeredRow = list->currentRow();
      for (int i = 0; i < list->count(); ++i) {
        shown << list->item(i)->text();
      }
      list->setCurrentRow(2);
      auto* buttons = box->findChild<QDialogButtonBox*>();
      (row.accept ? buttons->button(QDialogButtonBox::Ok)
                  : buttons->button(QDialogButtonBox::Cancel))
          ->click();
    });
    EXPECT_EQ(
        dialogs->ChooseFromList(Sj("チャンネルの選択"), Sj("一行目\n<b>二行目</b>"), items, 1),
        row.expected);
    EXPECT_EQ(caption, "チャンネルの選択");
    EXPECT_EQ(text, "一行目\n<b>二行目</b>");
    // The `offered` argument, 1, is the list's current row when the box first appears.
    EXPECT_EQ(offeredRow, 1);
    EXPECT_EQ(shown, (QStringList{"1:NHK総合", "101:BS1", "8:ﾌｼﾞﾃﾚﾋﾞ"}));
  }
}

}  // namespace
