// The one place where texts cross between the controls (UTF-16) and the program
// (CP932 bytes), and the guard that keeps edit boxes to what CP932 can hold.
#pragma once

#include <QString>
#include <QValidator>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;

namespace app {

// CP932 bytes -> the control's text. Bytes that are not CP932 show as U+FFFD.
QString ToUi(const std::string& sjis);

// The control's text -> CP932 bytes. The edit boxes refuse what CP932 cannot
// hold, so only text that reached a control another way (a damaged file) can
// fail here; each such character becomes "?" rather than vanishing.
std::string FromUi(const QString& text);

// Shows `sjis` in `box` and remembers the bytes, so that an untouched box gives
// back exactly what it was given (a damaged byte, or one of the CP932 characters
// that have two codes, survives a load and save unchanged).
void SetSjisText(QLineEdit* box, const std::string& sjis);
std::string SjisText(const QLineEdit* box);

// Refuses typed or pasted characters that CP932 cannot hold, and, given a byte
// limit, text that would take more CP932 bytes than the limit.
class TSjisValidator : public QValidator {
 public:
  explicit TSjisValidator(QObject* parent = nullptr, int maxBytes = 0)
      : QValidator(parent), max_bytes_(maxBytes) {}
  State validate(QString& input, int& pos) const override;
  // The character refused by the last validation, empty when it passed.
  const QString& LastRefused() const { return last_refused_; }
  // Whether the last validation refused the text for its length in bytes.
  bool LastTooLong() const { return last_too_long_; }
  int MaxBytes() const { return max_bytes_; }

 private:
  const int max_bytes_;  // 0: no limit
  mutable QString last_refused_;
  mutable bool last_too_long_ = false;
};

// The hint shown when a box refuses input: the refused character or the length limit.
using TRefusalHint = std::function<void(QWidget* box, const QString& hint)>;

// Installs the validator on `box` and tells `hint` whenever the box refuses input.
// `maxBytes` > 0 refuses text of more CP932 bytes than that, for a value the file
// can carry back only so long.
void GuardSjisInput(QLineEdit* box, const TRefusalHint& hint, int maxBytes = 0);

}  // namespace app
