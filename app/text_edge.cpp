#include "app/text_edge.h"

#include <QLineEdit>
#include <QVariant>
#include <cstddef>

#include "platform/codepage.h"
#include "platform/fixed_text.h"

namespace app {
namespace {

constexpr char kBytesProperty[] = "kestruneSjisBytes";

}  // namespace

QString ToUi(const std::string& sjis) {
  const std::string utf8 = platform::SjisToUtf8(sjis);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromUi(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (auto sjis = platform::Utf8ToSjis(utf8.toStdString())) {
    return *sjis;
  }
  std::string out;
  for (const uint code : text.toUcs4()) {
    const char32_t one[] = {static_cast<char32_t>(code), 0};
    const QByteArray ch = QString::fromUcs4(one).toUtf8();
    out += platform::Utf8ToSjis(ch.toStdString()).value_or("?");
  }
  return out;
}

void SetSjisText(QLineEdit* box, const std::string& sjis) {
  box->setText(ToUi(sjis));
  box->setProperty(kBytesProperty, QByteArray(sjis.data(), static_cast<qsizetype>(sjis.size())));
}

std::string SjisText(const QLineEdit* box) {
  const QVariant stored = box->property(kBytesProperty);
  if (stored.isValid()) {
    const QByteArray bytes = stored.toByteArray();
    std::string sjis(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (ToUi(sjis) == box->text()) {
      return sjis;
    }
  }
  return FromUi(box->text());
}

QValidator::State TSjisValidator::validate(QString& input, int&) const {
  // U+FFFD is how ToUi shows a byte the code page does not define. A box loaded
  // with one must still check what is typed next to it; otherwise Qt would take
  // the whole box as invalid and stop refusing anything.
  QString checked = input;
  checked.remove(QChar::ReplacementCharacter);
  const auto undefined = static_cast<std::size_t>(input.size() - checked.size());
  const std::string utf8 = checked.toUtf8().toStdString();
  const std::string bad = platform::FirstUnencodable(utf8);
  last_refused_ = QString::fromUtf8(bad.data(), static_cast<qsizetype>(bad.size()));
  last_too_long_ = false;
  if (!bad.empty()) {
    return Invalid;
  }
  if (max_bytes_ > 0) {
    // An undefined byte shown as U+FFFD is written back as "?" once the box is edited.
    const std::size_t bytes = platform::Utf8ToSjis(utf8).value_or(std::string()).size() + undefined;
    last_too_long_ = bytes > static_cast<std::size_t>(max_bytes_);
  }
  return last_too_long_ ? Invalid : Acceptable;
}

void GuardSjisInput(QLineEdit* box, const TRefusalHint& hint, int maxBytes) {
  auto* validator = new TSjisValidator(box, maxBytes);
  box->setValidator(validator);
  QObject::connect(box, &QLineEdit::inputRejected, box, [box, validator, hint] {
    const bool at_limit = box->text().size() >= box->maxLength();
    if (validator->LastTooLong()) {
      // Half-width characters take one byte, full-width ones two.
      const int bytes = validator->MaxBytes();
      hint(box, ToUi("この欄は半角 "_sj) + QString::number(bytes) + ToUi(" 文字（全角 "_sj) +
                    QString::number(bytes / 2) + ToUi(" 文字）までです"_sj));
    } else if (!at_limit && !validator->LastRefused().isEmpty()) {
      hint(box, ToUi("「"_sj) + validator->LastRefused() +
                    ToUi("」は Shift_JIS にない文字のため入力できません"_sj));
    } else {
      hint(box,
           ToUi("この欄は "_sj) + QString::number(box->maxLength()) + ToUi(" 文字までです"_sj));
    }
  });
}

}  // namespace app
