// The mail settings page in the real window, offscreen: what fits at the window's
// usual size, what the wheel and the keyboard may change, and what the page hands
// to the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "platform/fixed_text.h"
#include "tests/app/quiet_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

using QuietDialogs = testsupport::QuietDialogs;

// Every input of the page, in the order it reads.
const char* const kInputs[] = {
    "EditHost",  "SpnSmtpPort", "CmbSmtpSecurity", "ChkSmtpAuth",    "EdtSmtpUser",  "EdtSmtpPass",
    "CheckBox1", "Edit1",       "SpnPopPort",      "CmbPopSecurity", "EditUserName", "Edit2",
    "JPName",    "EditFrom",    "EditTo",          "EditCC",         "EditSubject",
};

class MailPageTest : public ::testing::Test {
 protected:
  void TearDown() override { form_.reset(); }

  // The window as it opens, showing the mail page.
  void Start() {
    auto dialogs = std::make_unique<QuietDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<app::MainWindow>(app::MainWindowEnvironment{
        dir_.File("kestrune.INI"), dir_.File("kestrune.ch"), std::move(dialogs),
        [] { return platform::LocalDateTime{2026, 12, 24, 9, 5, 0, 0}; }});
    form_->show();
    QApplication::setActiveWindow(form_.get());
    Child<QTabWidget>("PageControl1")->setCurrentWidget(Child<QWidget>("TbsMail"));
    QApplication::processEvents();
  }

  template <typename T>
  T* Child(const char* name) {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
      throw std::runtime_error(std::string("no control named ") + name);
    }
    return child;
  }

  QScrollArea* Scroll() { return Child<QWidget>("TbsMail")->findChild<QScrollArea*>(); }

  QString Hint() { return Child<QLabel>("StatusPanel1")->text(); }

  testsupport::TempDir dir_;
  QuietDialogs* dialogs_ = nullptr;
  std::unique_ptr<app::MainWindow> form_;
};

// ---------------------------------------------------------------------------
// The page fits

// The application font for one test, put back afterwards.
class ScopedFont {
 public:
  explicit ScopedFont(int points) : before_(QApplication::font()) {
    if (points > 0) {
      QFont font = before_;
      font.setPointSize(points);
      QApplication::setFont(font);
    }
  }
  ~ScopedFont() { QApplication::setFont(before_); }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  const QFont before_;
};

// At its usual size the window shows the whole page without a scroll bar. A 14-point
// font makes the window wider but not taller, and a window narrowed as far as it
// goes leaves no room for the servers side by side: the page may then scroll down
// (the window is 520 high; the page needs about 540 at 14 points), but never
// sideways, so no box is cut at its right edge.
TEST_F(MailPageTest, FitsTheWindowAndNeverScrollsSideways) {
  const struct {
    const char* name;
    int points;  // 0: the default font
    bool narrowest;
    bool fitsDown;
  } rows[] = {
      {"usual size, default font", 0, false, true},
      {"usual size, 14-point font", 14, false, false},
      {"narrowest window", 0, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScopedFont font(row.points);
    Start();
    if (row.narrowest) {
      form_->resize(form_->minimumSizeHint());
    } else {
      ASSERT_EQ(form_->size(), QSize(620, 520).expandedTo(form_->minimumSizeHint()));
    }
    QApplication::processEvents();
    QScrollArea* scroll = Scroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    if (row.fitsDown) {
      EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    }
    QWidget* shown = scroll->viewport();
    std::vector<const char*> named(std::begin(kInputs), std::end(kInputs));
    named.insert(named.end(), {"GBServer", "GBSmtp", "GBPop", "LblNote", "LblSubject"});
    for (const char* name : named) {
      QWidget* control = Child<QWidget>(name);
      const QRect at(control->mapTo(shown, QPoint(0, 0)), control->size());
      EXPECT_TRUE(control->isVisible()) << name;
      EXPECT_GE(at.left(), 0) << name;
      EXPECT_LE(at.right(), shown->width() - 1) << name << " is cut at the right edge";
      if (row.fitsDown) {
        EXPECT_GE(at.top(), 0) << name;
        EXPECT_LE(at.bottom(), shown->height() - 1) << name << " is below the page's end";
      }
    }
    form_.reset();
  }
}

// ---------------------------------------------------------------------------
// The wheel

int ValueOf(QWidget* input) {
  if (auto* spin = qobject_cast<QSpinBox*>(input)) {
    return spin->value();
  }
  return qobject_cast<QComboBox*>(input)->currentIndex();
}

// Turns the wheel one step down over the middle of `input`; whether it took the turn.
bool TurnDownOver(QWidget* input) {
  const QPointF middle = QRectF(input->rect()).center();
  QWheelEvent turn(middle, input->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(input, &turn);
  return turn.isAccepted();
}

// The wheel turned to move down the page used to change every picker it passed
// (six steps made なし/25 into SSL/TLS/465, and that was saved). Now only the picker
// that has the focus takes the wheel; the others pass it on to the page.
TEST_F(MailPageTest, TheWheelChangesAPickerOnlyWhileItHasTheFocus) {
  Start();
  const char* const pickers[] = {"CmbSmtpSecurity", "SpnSmtpPort", "CmbPopSecurity", "SpnPopPort"};
  for (const char* name : pickers) {
    SCOPED_TRACE(name);
    QWidget* picker = Child<QWidget>(name);
    // A turn over an input whose policy takes focus from the wheel would focus it
    // before anyone could ask whether it had the focus.
    EXPECT_NE(picker->focusPolicy(), Qt::WheelFocus);

    Child<QWidget>("EditHost")->setFocus();
    ASSERT_FALSE(picker->hasFocus());
    std::vector<int> before;
    for (const char* any : pickers) {
      before.push_back(ValueOf(Child<QWidget>(any)));
    }
    for (int step = 0; step < 6; ++step) {
      EXPECT_FALSE(TurnDownOver(picker)) << "step " << step << " was not passed on";
    }
    for (size_t i = 0; i < std::size(pickers); ++i) {
      EXPECT_EQ(ValueOf(Child<QWidget>(pickers[i])), before[i]) << pickers[i];
    }

    picker->setFocus();
    ASSERT_TRUE(picker->hasFocus());
    const int unfocused = ValueOf(picker);
    EXPECT_TRUE(TurnDownOver(picker));
    EXPECT_NE(ValueOf(picker), unfocused) << "a focused picker takes the wheel";
  }
}

// ---------------------------------------------------------------------------
// Ports

TEST_F(MailPageTest, APortOutsideOneTo65535IsRefusedWithAMessage) {
  Start();
  const QString refused = Q("ポート番号は 1～65535 の数字です");
  const struct {
    const char* name;
    const char* box;
    int before;
    const char* typed;  // over the whole text
    int after;
    QString hint;  // empty: none
  } rows[] = {
      {"zero", "SpnSmtpPort", 587, "0", 587, refused},
      {"a fifth digit past 65535", "SpnSmtpPort", 25, "70000", 7000, refused},
      {"a leading zero", "SpnPopPort", 110, "0995", 995, refused},
      {"a letter", "SpnPopPort", 110, "x", 110, refused},
      {"the last port", "SpnPopPort", 110, "65535", 65535, {}},
      {"the first port", "SpnSmtpPort", 25, "1", 1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* spin = Child<QSpinBox>(row.box);
    spin->setValue(row.before);
    spin->setFocus();
    spin->selectAll();
    form_->setStatusText(1, "");
    QTest::keyClicks(spin, QString::fromLatin1(row.typed));
    EXPECT_EQ(spin->value(), row.after);
    EXPECT_EQ(spin->text(), QString::number(row.after));
    EXPECT_EQ(Hint(), row.hint);
  }
  const TAppSettings gathered = form_->gatherSettings();
  EXPECT_EQ(gathered.SmtpPort, 1);
  EXPECT_EQ(gathered.PopPort, 65535);
}

// Emptied and left, a port box shows its port again and says so.
TEST_F(MailPageTest, AnEmptiedPortComesBackWithAMessage) {
  Start();
  auto* spin = Child<QSpinBox>("SpnSmtpPort");
  spin->setValue(587);
  spin->setFocus();
  spin->selectAll();
  QTest::keyClick(spin, Qt::Key_Delete);
  ASSERT_EQ(spin->text(), QString());
  form_->setStatusText(1, "");
  Child<QWidget>("EditHost")->setFocus();
  EXPECT_EQ(spin->text(), Q("587"));
  EXPECT_EQ(spin->value(), 587);
  EXPECT_EQ(Hint(), Q("ポート番号が空のため 587 に戻しました"));
}

// ---------------------------------------------------------------------------
// The SMTP log-in

TEST_F(MailPageTest, SmtpLogInBoxesAreUsableOnlyWhileTheLogInIsTicked) {
  const struct {
    const char* name;
    bool ticked;  // in the settings file
  } rows[] = {{"unticked in the file", false}, {"ticked in the file", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TAppSettings saved;
    saved.SmtpAuth = row.ticked;
    saved.SmtpUser = "taro";
    ASSERT_EQ(SaveSettings(dir_.File("kestrune.INI"), saved), std::nullopt);
    Start();
    auto* tick = Child<QCheckBox>("ChkSmtpAuth");
    const auto usable = [this] {
      return std::vector<bool>{Child<QWidget>("EdtSmtpUser")->isEnabled(),
                               Child<QWidget>("EdtSmtpPass")->isEnabled()};
    };
    EXPECT_EQ(usable(), std::vector<bool>(2, row.ticked));
    tick->click();
    EXPECT_EQ(usable(), std::vector<bool>(2, !row.ticked));
    tick->click();
    EXPECT_EQ(usable(), std::vector<bool>(2, row.ticked));
    // What the boxes hold stays for the next time the log-in is ticked.
    EXPECT_EQ(Child<QLineEdit>("EdtSmtpUser")->text(), Q("taro"));
    EXPECT_EQ(form_->gatherSettings().SmtpUser, "taro");
    form_.reset();
  }
}

// ---------------------------------------------------------------------------
// What the page hands over

// A blank before or after a server name made every send fail until the next start
// (the settings file trims what it reads).
TEST_F(MailPageTest, ServerNamesLoseTheBlanksAroundThem) {
  Start();
  const struct {
    const char* name;
    const char* box;
    QString typed;
    std::string TAppSettings::*field;
    std::string gathered;
  } rows[] = {
      {"trailing blank", "EditHost", Q("smtp.example.jp "), &TAppSettings::SmtpHost,
       "smtp.example.jp"},
      {"tab in front", "Edit1", Q("\tpop.example.jp"), &TAppSettings::PopHost, "pop.example.jp"},
      {"full-width blanks", "EditHost", Q("　mail.example.jp　"), &TAppSettings::SmtpHost,
       "mail.example.jp"},
      {"a name without blanks", "Edit1", Q("pop.example.jp"), &TAppSettings::PopHost,
       "pop.example.jp"},
      // Only the servers: a name keeps what the user typed.
      {"the sender's name", "JPName", Q("山田 太郎 "), &TAppSettings::SenderName, "山田 太郎 "_sj},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Child<QLineEdit>(row.box)->setText(row.typed);
    EXPECT_EQ(form_->gatherSettings().*row.field, row.gathered);
  }
}

}  // namespace
