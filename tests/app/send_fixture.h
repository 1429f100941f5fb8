// The real main window, offscreen, ready to send a reservation to a loopback server:
// temporary settings and channel files, a fixed clock, dialogs the test answers and
// reads, and hooks that record what the window shows at the moments it changes
// (every step the window shows of a send, every box) and the pauses the send makes
// on its worker thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/reservation_page.h"
#include "platform/codepage.h"
#include "platform/event_pump.h"
#include "platform/fixed_text.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/smtp_sink.h"

namespace sendtest {

// One box the window asked for.
struct ShownBox {
  enum class Kind { Error, Information, Confirm, Message, AskSave };
  Kind kind;
  std::string text;  // CP932
  bool operator==(const ShownBox&) const = default;
};

inline ShownBox ErrorBox(std::string text) {
  return {ShownBox::Kind::Error, std::move(text)};
}
inline ShownBox PlainBox(std::string text) {
  return {ShownBox::Kind::Message, std::move(text)};
}

inline void PrintTo(const ShownBox& box, std::ostream* out) {
  static const char* const kinds[] = {"error", "information", "confirm", "plain", "ask-save"};
  *out << kinds[static_cast<int>(box.kind)] << " \"" << platform::SjisToUtf8(box.text) << "\"";
}

// Records every box and answers confirmations with `answer`.
class RecordingDialogs : public TDialogs {
 public:
  TAnswer answer = TAnswer::Yes;
  std::vector<ShownBox> shown;
  std::function<void()> on_show;  // called as each box appears

  void ShowError(const std::string& text) override { Record(ShownBox::Kind::Error, text); }
  void ShowInformation(const std::string& text) override {
    Record(ShownBox::Kind::Information, text);
  }
  TAnswer Confirm(const std::string& text) override {
    Record(ShownBox::Kind::Confirm, text);
    return answer;
  }
  void ShowMessage(const std::string& text) override { Record(ShownBox::Kind::Message, text); }
  // Boxes with details: the text is recorded as a box, the details beside it.
  void ShowError(const std::string& text, const std::string& detail) override {
    details.push_back(detail);
    ShowError(text);
  }
  void ShowMessage(const std::string& text, const std::string& detail) override {
    details.push_back(detail);
    ShowMessage(text);
  }
  std::vector<std::string> details;  // of the boxes shown with details, in order
  TSaveAnswer AskSave(const std::string& text) override {
    Record(ShownBox::Kind::AskSave, text);
    return TSaveAnswer::Discard;
  }
  // The send tests open no program files.
  std::optional<std::size_t> ChooseFromList(const std::string&, const std::string&,
                                            const std::vector<std::string>&, std::size_t) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseProgramFile() override { return std::nullopt; }

  // Every box except the confirmation.
  std::vector<ShownBox> Boxes() const {
    std::vector<ShownBox> boxes;
    for (const ShownBox& box : shown) {
      if (box.kind != ShownBox::Kind::Confirm) {
        boxes.push_back(box);
      }
    }
    return boxes;
  }
  int Confirmations() const {
    int count = 0;
    for (const ShownBox& box : shown) {
      count += box.kind == ShownBox::Kind::Confirm ? 1 : 0;
    }
    return count;
  }

 private:
  void Record(ShownBox::Kind kind, const std::string& text) {
    shown.push_back({kind, text});
    if (on_show) {
      on_show();
    }
  }
};

// This machine's name, as the SMTP client says it in HELO.
inline std::string HostName() {
  char name[257] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

inline QString Ui(const char* utf8) {
  return QString::fromUtf8(utf8);
}

using testsupport::RefusingPort;
using testsupport::WatchedPort;

// Holds the send's worker thread at one point until the test, on the window's thread,
// has done what it wants done there (bounded: the worker goes on after 10 s).
class WorkerGate {
 public:
  // The worker: marks the point reached and waits to be let through.
  void Reach() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }
  // The window's thread.
  bool Reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// Applies the window's own start-up to a blank folder and then fills the mail
// settings as a user would type them.
class SendWindowTest : public ::testing::Test {
 protected:
  static constexpr int kBoundMs = 5000;  // on every reply and connect in these tests

  void SetUp() override {
    auto dialogs = std::make_unique<RecordingDialogs>();
    dialogs_ = dialogs.get();
    dialogs_->on_show = [this] { Observe(); };
    app::MainWindowEnvironment environment{
        dir_.Path() + "/kestrune.INI", dir_.Path() + "/kestrune.ch", std::move(dialogs),
        [] { return platform::LocalDateTime{2026, 1, 10, 10, 0, 0, 0}; }};
    form_ = std::make_unique<app::MainWindow>(std::move(environment));
    ASSERT_FALSE(form_->startupFailed());
    ASSERT_TRUE(dialogs_->shown.empty());

    form_->sendWorkflow().smtpBounds().ReplyMs = kBoundMs;
    form_->sendWorkflow().smtpBounds().ConnectMs = kBoundMs;
    form_->sendWorkflow().popBounds().ReplyMs = kBoundMs;
    form_->sendWorkflow().popBounds().ConnectMs = kBoundMs;

    W<QLineEdit>("EditHost")->setText(Ui("127.0.0.1"));
    W<QLineEdit>("Edit1")->setText(Ui("127.0.0.1"));
    W<QLineEdit>("EditUserName")->setText(Ui("taro"));
    W<QLineEdit>("Edit2")->setText(Ui("pop-secret"));
    W<QLineEdit>("JPName")->setText(Ui("山田太郎"));
    W<QLineEdit>("EditFrom")->setText(Ui("taro@example.jp"));
    W<QLineEdit>("EditTo")->setText(Ui("rec@example.jp"));
    W<QLineEdit>("EditSubject")->setText(Ui("録画予約"));
    W<QCheckBox>("CheckBox1")->setChecked(false);

    // A status text that lives only between two steps (送信ＯＫ before 送信完了) is
    // still seen: every step the window shows is observed as it ends.
    QObject::connect(&form_->sendWorkflow(), &app::SendWorkflow::updated, [this] { Observe(); });
    for (QProgressBar* bar : {W<QProgressBar>("ProgressBar1"), W<QProgressBar>("ProgressBar2")}) {
      QObject::connect(bar, &QProgressBar::valueChanged, [this, bar](int value) {
        progress_.push_back({bar->objectName().toStdString(), value});
      });
    }
  }

  void TearDown() override { form_.reset(); }

  // Points the window at a test server as a user would: the port boxes of the mail
  // settings page.
  void SetSmtpPort(int port) { W<QSpinBox>("SpnSmtpPort")->setValue(port); }
  void SetPopPort(int port) { W<QSpinBox>("SpnPopPort")->setValue(port); }

  // A control of the window by its layout name; every page is built first.
  template <typename T>
  T* W(const std::string& name) {
    form_->buildAllPages();
    T* child = form_->findChild<T*>(QString::fromStdString(name));
    if (child == nullptr) {
      throw std::runtime_error("no control named " + name);
    }
    return child;
  }

  // Recorder 1 of the classic family with a G-code reservation on Tbs1.
  void ClassicGCode(const char* gcode = "12345678") {
    W<QLineEdit>("EdtPass" + std::to_string(0 + 1))->setText(Ui("rdpass"));
    W<QComboBox>("CmbKisyu" + std::to_string(0 + 1))->setCurrentIndex(0);
    W<QPushButton>("BtnSetMenu")->click();
    ASSERT_EQ(W<QTabWidget>("PageControl1")->currentWidget(), W<QWidget>("Tbs1"));
    W<QLineEdit>("EdtGCODE")->setText(Ui(gcode));
  }

  // Recorder 1 of family 1 with a manual reservation on Tbs2, five days ahead.
  void ExtendedManual() {
    W<QLineEdit>("EdtPass" + std::to_string(0 + 1))->setText(Ui("rdpass"));
    W<QComboBox>("CmbKisyu" + std::to_string(0 + 1))->setCurrentIndex(1);
    W<QPushButton>("BtnSetMenu")->click();
    ASSERT_EQ(W<QTabWidget>("PageControl1")->currentWidget(), W<QWidget>("Tbs2"));
    W<QRadioButton>("RB_ETC2")->setChecked(true);
    W<QLineEdit>("EdtTitle2")->setText(Ui("ドラマ ～最終回～"));
    W<QComboBox>("CB_CH2")->setCurrentIndex(3);
    W<QDateEdit>("DateTimePicker2")->setDate(QDate(2026, 1, 15));
    W<QComboBox>("CB_SH2")->setCurrentIndex(21);
    W<QComboBox>("CB_SM2")->setCurrentIndex(0);
    W<QComboBox>("CB_EH2")->setCurrentIndex(22);
    W<QComboBox>("CB_EM2")->setCurrentIndex(54);
    W<QRadioButton>("RB_SP2")->setChecked(true);
  }

  // Sampled at every step of a send, every box and every turn of the wait for the send's
  // end: the status text (each change once), the cursor, then the test's own action for
  // that moment.
  void Observe() {
    const std::string status = form_->statusText(0);
    if (statuses_.empty() || statuses_.back() != status) {
      statuses_.push_back(status);
    }
    if (const QCursor* cursor = QGuiApplication::overrideCursor()) {
      cursors_.insert(cursor->shape());
    }
    if (during_send_) {
      during_send_();
    }
  }

  // The status texts shown since the press, in order, each change once.
  std::vector<std::string> StatusChanges() const {
    return {statuses_.begin() + 1, statuses_.end()};
  }

  // Presses a send button as the user does, then runs the event loop until the send has
  // ended (bounded), recording what happens meanwhile.
  void Press(QPushButton* button) {
    statuses_ = {form_->statusText(0)};
    button->click();
    Observe();
    WaitForTheSendToEnd();
  }

  // The event loop runs in turns of 10 ms, with Observe after each, until no send runs;
  // a send that outlives 60 s fails the test.
  void WaitForTheSendToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (form_ && form_->sendWorkflow().sending()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the send did not end within 60 s";
        return;
      }
      QEventLoop turn;
      QTimer::singleShot(10, &turn, &QEventLoop::quit);
      turn.exec();
      if (form_) {
        Observe();
      }
    }
  }

  std::vector<int> Progress(const std::string& bar) const {
    std::vector<int> values;
    for (const auto& [name, value] : progress_) {
      if (name == bar) {
        values.push_back(value);
      }
    }
    return values;
  }

  // The pauses made, of the given lengths only.
  std::vector<int> Pauses(const std::set<int>& lengths) const {
    std::lock_guard lock(sleeps_mutex_);
    std::vector<int> out;
    for (int ms : sleeps_) {
      if (lengths.count(ms) != 0) {
        out.push_back(ms);
      }
    }
    return out;
  }

  testsupport::TempDir dir_;
  RecordingDialogs* dialogs_ = nullptr;
  std::unique_ptr<app::MainWindow> form_;
  std::vector<std::string> statuses_;
  std::set<Qt::CursorShape> cursors_;
  std::vector<std::pair<std::string, int>> progress_;
  std::function<void()> during_send_;
  // Called on the send's worker thread at each of its pauses, after the pause was
  // recorded: a test may hold the worker there until the window has done something.
  std::function<void(int ms)> at_worker_pause_;
  // Pauses are recorded, not slept, so a send costs no 5 ms per line here. They
  // happen on the worker thread: nothing of the window is touched there.
  mutable std::mutex sleeps_mutex_;
  std::vector<int> sleeps_;
  platform::ScopedEventHooks hooks_{{}, [this](int ms) {
                                      {
                                        std::lock_guard lock(sleeps_mutex_);
                                        sleeps_.push_back(ms);
                                      }
                                      if (at_worker_pause_) {
                                        at_worker_pause_(ms);
                                      }
                                    }};
};

}  // namespace sendtest
