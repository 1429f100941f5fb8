#include "app/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/text_edge.h"

namespace app {
namespace {

QByteArray Bytes(const std::string& sjis) {
  return QByteArray(sjis.data(), static_cast<qsizetype>(sjis.size()));
}

std::string StdBytes(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// An ignored wheel event is offered to the widgets beneath, as Qt does for any
// widget that has no use for it; so the page, not the input, takes the turn.
class WheelOnlyWhenFocused final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

QLabel* Label(const std::string& caption, QWidget* parent, const char* name) {
  auto* label = new QLabel(ToUi(caption), parent);
  if (name != nullptr) {
    label->setObjectName(QString::fromLatin1(name));
  }
  return label;
}

void Describe(QWidget* input, const std::string& name, QLabel* label) {
  input->setAccessibleName(ToUi(name));
  if (label != nullptr) {
    label->setBuddy(input);
  }
}

QRadioButton* Radio(const std::string& caption, QWidget* parent, const char* name) {
  return Named(new QRadioButton(ToUi(caption), parent), name);
}

QPushButton* Button(const std::string& caption, QWidget* parent, const char* name) {
  return Named(new QPushButton(ToUi(caption), parent), name);
}

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength) {
  auto* edit = Named(new QLineEdit(parent), name);
  if (maxLength > 0) {
    edit->setMaxLength(maxLength);
  }
  return edit;
}

QComboBox* PickList(QWidget* parent, const char* name, const std::vector<std::string>& items) {
  auto* box = Named(new QComboBox(parent), name);
  SetItems(box, items);
  return box;
}

void SetItems(QComboBox* box, const std::vector<std::string>& items) {
  box->clear();
  for (const auto& item : items) {
    box->addItem(ToUi(item));
  }
  box->setCurrentIndex(-1);
}

QDateEdit* DatePicker(QWidget* parent, const char* name) {
  auto* picker = Named(new QDateEdit(parent), name);
  picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  picker->setCalendarPopup(true);
  return picker;
}

QProgressBar* Progress(QWidget* parent, const char* name) {
  auto* bar = Named(new QProgressBar(parent), name);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

void TakeWheelOnlyWhenFocused(QWidget* input) {
  // Qt gives a WheelFocus input the focus before delivering the turn, which would
  // let every input the pointer passes over take it.
  input->setFocusPolicy(Qt::StrongFocus);
  input->installEventFilter(new WheelOnlyWhenFocused(input));
}

QHBoxLayout* Row(QBoxLayout* into) {
  auto* row = new QHBoxLayout;
  into->addLayout(row);
  return row;
}

void AddAll(QBoxLayout* layout, std::initializer_list<QWidget*> widgets) {
  for (QWidget* w : widgets) {
    layout->addWidget(w);
  }
}

std::vector<std::string> TwoDigitItems(int count) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    items.push_back(std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)});
  }
  return items;
}

std::string SelectedText(const QComboBox* box) {
  const int index = box->currentIndex();
  return index >= 0 ? FromUi(box->itemText(index)) : std::string();
}

int SelectedPosition(const QComboBox* box) {
  return std::max(0, box->currentIndex());
}

std::string SelectedRate(const QComboBox* box) {
  const QString text = box->currentText();
  int index = box->currentIndex();
  if (index < 0 || box->itemText(index) != text) {
    index = box->findText(text, Qt::MatchExactly);
  }
  return index >= 0 ? FromUi(box->itemText(index)) : std::string();
}

void SetChannelEntries(QComboBox* box, const std::vector<std::string>& entries) {
  // A long channel name in the file must not widen the window.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(12);
  // A screenful of channels, not all of them down the whole screen: styles that pop
  // the list up around the current item ignore the count unless told otherwise.
  box->setMaxVisibleItems(20);
  box->setStyleSheet(QStringLiteral("combobox-popup: 0;"));
  box->clear();
  for (const auto& entry : entries) {
    box->addItem(ToUi(entry), Bytes(entry));
  }
  box->setCurrentIndex(-1);
}

std::string SelectedChannel(const QComboBox* box) {
  const int index = box->currentIndex();
  return index >= 0 ? StdBytes(box->itemData(index).toByteArray()) : std::string();
}

void SelectChannel(QComboBox* box, const std::string& entry) {
  box->setCurrentIndex(box->findData(Bytes(entry)));
}

platform::LocalDate DateOf(const QDateEdit* picker) {
  const QDate date = picker->date();
  return {date.year(), date.month(), date.day()};
}

}  // namespace app
