#include "app/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/text_edge.h"
#include "platform/fixed_text.h"

namespace {

// The summaries end each line with LF CR, server replies with CR LF. Either pair,
// or a lone CR or LF, is one line break; Qt would otherwise break twice on a pair
// and show every summary double-spaced.
QString OneBreakPerLineEnd(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n') {
      out += c;
      continue;
    }
    out += u'\n';
    const QChar partner = c == u'\r' ? u'\n' : u'\r';
    if (i + 1 < text.size() && text.at(i + 1) == partner) {
      ++i;
    }
  }
  return out;
}

// Texts come from servers and files as well as from us: show them as they are,
// never as rich text (a reply like "<b>" must not turn into markup).
void PrepareBox(QMessageBox& box, const std::string& detail = {}) {
  box.setTextFormat(Qt::PlainText);
  box.setText(OneBreakPerLineEnd(box.text()));
  if (!detail.empty()) {
    box.setDetailedText(OneBreakPerLineEnd(app::ToUi(detail)));
  }
}

// The cursor over a box that waits for the user is the ordinary arrow, also while a
// send shows the hourglass over the window behind it. The hourglass is swapped, not
// stacked: a send that ends while the box is up takes its cursor away as usual.
class ArrowOverTheBox {
 public:
  ArrowOverTheBox() {
    if (const QCursor* busy = QGuiApplication::overrideCursor()) {
      busy_ = busy->shape();
      QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
    }
  }
  ~ArrowOverTheBox() {
    const QCursor* now = QGuiApplication::overrideCursor();
    if (busy_ && now != nullptr && now->shape() == Qt::ArrowCursor) {
      QGuiApplication::changeOverrideCursor(*busy_);
    }
  }
  ArrowOverTheBox(const ArrowOverTheBox&) = delete;
  ArrowOverTheBox& operator=(const ArrowOverTheBox&) = delete;

 private:
  std::optional<Qt::CursorShape> busy_;
};

// Shows the box and waits for the user.
void Ask(QMessageBox& box) {
  const ArrowOverTheBox arrow;
  box.exec();
}

// The confirmation box tells "closed without an answer" (title-bar close, Escape)
// apart from "No", so a caller can tell how the user left it; the send takes both
// as No. A plain QMessageBox would report the close as its escape button.
class TConfirmBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool ClosedWithoutAnswer() const { return closed_; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    closed_ = true;
    // Past QMessageBox on purpose: it would report the close as its escape button, No.
    QDialog::closeEvent(event);  // NOLINT(bugprone-parent-virtual-call)
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      closed_ = true;
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

 private:
  bool closed_ = false;
};

class TMessageBoxDialogs final : public TDialogs {
 public:
  void ShowError(const std::string& text) override { ShowError(text, {}); }
  void ShowError(const std::string& text, const std::string& detail) override {
    QMessageBox box(QMessageBox::Critical, app::ToUi("エラー"_sj), app::ToUi(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    PrepareBox(box, detail);
    Ask(box);
  }

  void ShowInformation(const std::string& text) override {
    QMessageBox box(QMessageBox::Information, app::ToUi("情報"_sj), app::ToUi(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    PrepareBox(box);
    Ask(box);
  }

  TAnswer Confirm(const std::string& text) override {
    TConfirmBox box(QMessageBox::Question, app::ToUi("確認"_sj), app::ToUi(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Qt ships its button texts in English; the program speaks Japanese.
    box.button(QMessageBox::Yes)->setText(app::ToUi("はい(&Y)"_sj));
    box.button(QMessageBox::No)->setText(app::ToUi("いいえ(&N)"_sj));
    box.setDefaultButton(QMessageBox::Yes);
    PrepareBox(box);
    Ask(box);
    if (box.ClosedWithoutAnswer()) {
      return TAnswer::Closed;
    }
    return box.clickedButton() == box.button(QMessageBox::No) ? TAnswer::No : TAnswer::Yes;
  }

  void ShowMessage(const std::string& text) override { ShowMessage(text, {}); }
  void ShowMessage(const std::string& text, const std::string& detail) override {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrune"), app::ToUi(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    PrepareBox(box, detail);
    Ask(box);
  }

  std::optional<std::size_t> ChooseFromList(const std::string& caption, const std::string& text,
                                            const std::vector<std::string>& items,
                                            std::size_t offered) override {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(app::ToUi(caption));
    auto* column = new QVBoxLayout(&dialog);
    auto* label = new QLabel(OneBreakPerLineEnd(app::ToUi(text)), &dialog);
    label->setTextFormat(Qt::PlainText);  // station names come from files
    label->setWordWrap(true);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("ChoiceList"));
    list->setAccessibleName(app::ToUi(caption));
    label->setBuddy(list);
    for (const std::string& item : items) {
      list->addItem(app::ToUi(item));
    }
    list->setCurrentRow(offered < items.size() ? static_cast<int>(offered) : 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(app::ToUi("キャンセル"_sj));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    column->addWidget(label);
    column->addWidget(list);
    column->addWidget(buttons);
    dialog.resize(480, 320);
    const ArrowOverTheBox arrow;
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(list->currentRow());
  }

  std::optional<std::string> ChooseProgramFile() override {
    const ArrowOverTheBox arrow;
    const QString file = QFileDialog::getOpenFileName(
        QApplication::activeWindow(), app::ToUi("番組情報ファイルを開く"_sj), QString(),
        app::ToUi("番組情報ファイル (*.tvpi *.tvpid);;すべてのファイル (*)"_sj));
    if (file.isEmpty()) {
      return std::nullopt;
    }
    return QFile::encodeName(file).toStdString();
  }

  TSaveAnswer AskSave(const std::string& text) override {
    QMessageBox box(QMessageBox::Warning, app::ToUi("確認"_sj), app::ToUi(text),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.button(QMessageBox::Save)->setText(app::ToUi("保存(&S)"_sj));
    box.button(QMessageBox::Discard)->setText(app::ToUi("保存しない(&N)"_sj));
    box.button(QMessageBox::Cancel)->setText(app::ToUi("キャンセル"_sj));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    PrepareBox(box);
    Ask(box);
    if (box.clickedButton() == box.button(QMessageBox::Save)) {
      return TSaveAnswer::Save;
    }
    if (box.clickedButton() == box.button(QMessageBox::Discard)) {
      return TSaveAnswer::Discard;
    }
    return TSaveAnswer::Cancel;
  }
};

}  // namespace

std::unique_ptr<TDialogs> MakeMessageBoxDialogs() {
  return std::make_unique<TMessageBoxDialogs>();
}
